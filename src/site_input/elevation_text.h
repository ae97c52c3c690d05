#pragma once
// The elevation text file that the elevation service returns for the
// sampling points: a header line, then tab-separated records with latitude,
// longitude and height in the second to fourth fields.
#include <cstdint>
#include <string>
#include <string_view>

#include "site_input/elevation_points.h"

namespace lw {

// Reads every record after the header line. Only the line end (CR, LF) and a
// leading byte-order mark are stripped; the rest is split at every tab with
// empty fields kept, so a record with an empty first field keeps its columns.
// Records with fewer than 4 fields are skipped. A field 2, 3 or 4 that is not
// a number ends the reading (the points before it stay). Logs the count, or
// "LỖI đọc file TXT: " + the reason. Never throws.
// A field 2 or 3 outside ±90 / ±180, or any of them not finite ("1e400"),
// is a bad field too; a bad field is quoted in the error cut to a readable
// length. Files over kMaxInputFileBytes are refused before they are read, and
// files of more than kMaxElevationPoints records (lines of at least 4
// fields) before any record is converted, naming the count and the cap.
ElevationPoints read_elevation_text(const std::string& gps_file_path, const LogFn& write_log);
// The same over the file's bytes, with the records capped at `max_points`.
ElevationPoints read_elevation_text_bytes(std::string_view bytes, const LogFn& write_log,
                                          std::int64_t max_points = kMaxElevationPoints);

}  // namespace lw

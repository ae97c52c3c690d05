#pragma once
// The area statistics table: the plan's result rows, grouped into parcels
// (areas) and lines (lengths), as a CSV in the project folder.
#include <string>
#include <vector>

#include "pipeline/run_context.h"

namespace lw {

// "THONG_KE_SO_DO_" + safe_v_name + "_" + timemask + ".csv"
std::string area_statistics_filename(const std::string& safe_v_name, const std::string& timemask);

// The whole file: byte-order mark, the free text lines (each ending with a
// line feed), the header and the data records (each ending with CR LF).
// `written_at` is the local date and time in the form "%d/%m/%Y %H:%M:%S".
std::string area_statistics_bytes(const std::vector<AreaReportEntry>& rows, const std::string& kml_path,
                                  const std::string& v_name, const std::string& written_at);

// The step of the run: nothing when the plan made no rows; otherwise writes
// the table (atomically, under a free name when one of its name is there
// already: "_2", "_3", ...) and logs the name written. A failure posts its
// error and the run goes on.
void write_area_statistics(RunContext& run);

}  // namespace lw

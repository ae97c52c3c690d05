#pragma once
// The terrace report of one feature: ground figures, design parameters and,
// per zone, a table of its floors, as UTF-8 text in the project folder.
#include <cstddef>
#include <string>

#include "common/files.h"
#include "pipeline/terrace_records.h"

namespace lw {

struct TerraceReportInput {
  std::string mode;          // "contour"
  std::string kml_path;
  std::string name_b;        // the feature's name as the KML gives it
  std::string adaptiveinfo;
  std::string now;           // "%d/%m/%Y %H:%M:%S"
  double area_2d = 0.0;      // plan area of the plot, m²
  double z_max = 0.0;        // highest and lowest sample of the run
  double z_min = 0.0;
  double w_bench = 0.0;
  double angle_target = 0.0;
  double total_terrace_length = 0.0;
  std::size_t n_zones = 0;   // zones of the partition, also those without samples
  const ZoneRecordMap* all_plots_data = nullptr;
};

// The report's text, lines ended by `line_end`, no line end after the last.
std::string terrace_report_text(const TerraceReportInput& in, std::string_view line_end);

// "REPORT_ADAPTIVE_<mode>_<name>_<adaptiveinfo>.txt", the name in its clean
// file-name form (path separators and characters a file name may not hold
// made "_"), shortened by fit_file_name when the whole is over 255 bytes.
std::string terrace_report_filename(const std::string& mode, const std::string& name_b,
                                    const std::string& adaptiveinfo);

// A name as a plain file name: "\\", "/", ":", "*", "?", "\"", "<", ">", "|",
// control characters (C0, DEL, C1) and layout controls (is_layout_control)
// become "_".
std::string file_name_safe(std::string_view name);

// The KML file's name without its folder, every ".kml" removed, as one line
// of a report (one_line_text: a line break in the name starts no line).
std::string kml_base(const std::string& kml_path);

// Writes the report into `folder` under its file name, or with "_2", "_3", ...
// when that name is taken, atomically. Returns the path written.
fs::path write_terrace_report(const fs::path& folder, const TerraceReportInput& in);

}  // namespace lw

#include "pipeline/area_statistics.h"

#include <ctime>

#include "common/failure_text.h"
#include "common/local_time.h"
#include "common/name_fit.h"
#include "common/numbers.h"
#include "common/unicode.h"
#include "site_input/build_launch.h"

namespace lw {

namespace {

// A free text line of the table holding outside text (the KML file's name,
// the version prefix): one line whatever the text holds, and one cell, so a
// comma in the text never starts a cell a spreadsheet would run.
std::string free_line(const std::string& text) { return csv_field(one_line_text(text)) + "\n"; }

std::string local_time_text() { return format_local_time(std::time(nullptr), "%d/%m/%Y %H:%M:%S"); }

std::string data_record(int stt, const AreaReportEntry& r) {
  // Names and notes come from the KML file: never let a spreadsheet run them.
  return csv_record({int_text(stt), r.ma, csv_safe_text(r.ten), r.thongso, csv_safe_text(r.note)});
}

}  // namespace

std::string area_statistics_filename(const std::string& safe_v_name, const std::string& timemask) {
  return fit_file_name("THONG_KE_SO_DO_", safe_v_name, "_" + timemask + ".csv");
}

std::string area_statistics_bytes(const std::vector<AreaReportEntry>& rows, const std::string& kml_path,
                                  const std::string& v_name, const std::string& written_at) {
  std::vector<const AreaReportEntry*> list_polygon, list_line;
  for (const auto& r : rows)
    if (r.thongso.find("ha") != std::string::npos || r.thongso.find("m2") != std::string::npos)
      list_polygon.push_back(&r);
  for (const auto& r : rows)
    if (r.thongso.find(" m") != std::string::npos && r.thongso.find("m2") == std::string::npos)
      list_line.push_back(&r);

  std::string out(kUtf8Bom);
  out += "--- BÁO CÁO THÔNG SỐ KỸ THUẬT DỰ ÁN ---\n";
  out += free_line("--- TÊN SƠ ĐỒ: " + kml_name_key(kml_path) + " ---");
  out += free_line("--- PHIÊN BẢN: " + v_name + " ---");
  out += "Ngày thực hiện: " + written_at + "\n\n";
  out += csv_record({"STT", "MÃ", "TÊN ĐỐI TƯỢNG", "DIỆN TÍCH - ĐỘ DÀI", "NOTE"});
  int current_stt = 1;
  if (!list_polygon.empty()) {
    out += "\n--- NHÓM 1: THỐNG KÊ DIỆN TÍCH LÔ ĐẤT ---\n";
    for (const auto* r : list_polygon) out += data_record(current_stt++, *r);
  }
  if (!list_line.empty()) {
    out += "\n--- NHÓM 2: THỐNG KÊ CHIỀU DÀI TUYẾN ---\n";
    for (const auto* r : list_line) out += data_record(current_stt++, *r);
  }
  return out;
}

void write_area_statistics(RunContext& run) {
  if (run.areareport_data.empty()) return;
  try {
    // A table of that name already there (another build's) is kept: this
    // one takes a free name beside it.
    const std::string area_filename = area_statistics_filename(run.safe_v_name, run.request.timemask);
    const std::string bytes =
        area_statistics_bytes(run.areareport_data, run.request.kml_path, run.v_name, local_time_text());
    const fs::path written = write_file_unique(run.output_folder() / path_from_utf8(area_filename), bytes);
    run.log("--- ĐÃ XUẤT BÁO CÁO PHÂN NHÓM: " + path_to_utf8(written.filename()) + " ---");
  } catch (const std::exception& e) {
    run.error("LỖI xuất file CSV: " + failure_text(e));
  }
}

}  // namespace lw

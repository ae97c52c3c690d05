/*
 * Turns the figures and floor records of one feature into a plain text report and stores it under
 * a name built from the mode, the feature's name and the adaptive info. The text is put together
 * in memory, from the overall ground figures through the design targets to one table per zone, and
 * only then handed to the file writer. The feature's name takes two paths: made into one line for
 * the text, and stripped of forbidden characters for the file name. Nothing is computed from the
 * terrain here; apart from a height difference, hectares and a count of floors without a bench,
 * the values are printed as given.
 */
#include "pipeline/terrace_report.h"

#include <algorithm>

#include "common/numbers.h"
#include "common/name_fit.h"
#include "common/unicode.h"
#include "site_input/build_launch.h"

namespace lw {

namespace {

// Pads to at least two digits: 7 gives "07", 12 stays "12" and 123 stays "123". Zone indexes start
// at 0, so the first possible heading is [00].
std::string two_digits(int k) {
  std::string s = std::to_string(k);
  return s.size() < 2 ? "0" + s : s;
}

// The mark of a floor without a bench in its row and in the zone's summary.
constexpr std::string_view kNoBenchMark = "(*)";

// Comparing with 0.0 exactly is right here, because FloorRecord uses plain zero for "none found"
// and nothing is rounded first. A floor with only one of the two at zero still counts as having a
// bench.
bool floor_without_bench(const FloorRecord& fl) { return fl.h == 0.0 && fl.w == 0.0; }

}  // namespace

std::string kml_base(const std::string& kml_path) { return one_line_text(kml_name_key(kml_path)); }

// Works on code points, not bytes, so accented letters stay whole. Each bad character becomes one
// "_": "A/B:1" gives "A_B_1".
std::string file_name_safe(std::string_view name) {
  std::u32string out;
  for (char32_t c : utf8_to_u32(name)) {
    const bool bad = c < 0x20 || (c >= 0x7F && c < 0xA0) || is_layout_control(c) || c == U'\\' || c == U'/' ||
                     c == U':' || c == U'*' || c == U'?' || c == U'"' || c == U'<' || c == U'>' || c == U'|';
    out.push_back(bad ? U'_' : c);
  }
  return u32_to_utf8(out);
}

std::string terrace_report_filename(const std::string& mode, const std::string& name_b,
                                    const std::string& adaptiveinfo) {
  // Only the feature's name is cleaned; mode and adaptiveinfo go in as they are, so they must
  // already be fit for a file name.
  return fit_file_name("REPORT_ADAPTIVE_" + mode + "_", file_name_safe(name_b), "_" + adaptiveinfo + ".txt");
}

std::string terrace_report_text(const TerraceReportInput& in, std::string_view line_end) {
  std::string out;
  auto line = [&](const std::string& text) {
    out += text;
    out += line_end;
  };
  line("--- BÁO CÁO KỸ THUẬT SAN LẤP THÍCH ỨNG PHÂN KHU (V6.4) ---");
  line("SƠ ĐỒ: " + kml_base(in.kml_path));
  line("Khu: " + one_line_text(in.name_b) + " | NGÀY: " + in.now);
  line(std::string(60, '='));
  line("");
  line("1. THÔNG SỐ ĐỊA HÌNH TỔNG THỂ:");
  line("- Cao độ: " + fixed_text(in.z_max, 2) + "m -> " + fixed_text(in.z_min, 2) + "m (Chênh: " +
       fixed_text(in.z_max - in.z_min, 2) + "m)");
  // Square metres to hectares: 12345 m² prints as 1.2345 ha.
  line("- Tổng diện tích khu vực: " + fixed_text(in.area_2d / 10000.0, 4) + " ha");
  line("- Số lượng phân khu sinh ra theo thông số thích ứng địa hình: " +
       int_text(static_cast<long long>(in.n_zones)) + " phân khu");
  line("");
  line("2. THÔNG SỐ THIẾT KẾ SAN LẤP MỤC TIÊU:");
  line("- Bề rộng băng yêu cầu: " + num_text(in.w_bench) + " m");
  line("- Góc Taluy mục tiêu: " + num_text(in.angle_target) + "°");
  line("- Tổng chiều dài băng hình thành (toàn khu): " + fixed_text(in.total_terrace_length, 2) + " m");
  line(std::string(60, '-'));
  line("");
  line("3. CHI TIẾT THEO TỪNG PHÂN KHU:");
  // Without a record map the section heading stands alone and the report still gets its closing
  // lines.
  if (in.all_plots_data) {
    for (const auto& [p_idx, data] : *in.all_plots_data) {
      line(">>> PHÂN KHU [" + two_digits(p_idx) + "] <<<");
      line(" - Diện tích: " + fixed_text(data.area, 2) + " m2 (" + fixed_text(data.area / 10000.0, 4) + " ha)");
      line(" - Phạm vi cao độ: " + fixed_text(data.z_range.first, 2) + "m -> " + fixed_text(data.z_range.second, 2) +
           "m");
      line(" - Số tầng băng: " + int_text(static_cast<long long>(data.floors.size())));
      // A floor that found no next floor below (H = W = 0) has no bench: it
      // is counted here and marked in its row.
      const auto no_bench = std::count_if(data.floors.begin(), data.floors.end(), floor_without_bench);
      if (no_bench > 0)
        line(" - Số tầng không có băng " + std::string(kNoBenchMark) + ": " + int_text(no_bench) +
             " (không tìm được tầng kế tiếp, H = W = 0)");
      line(" " + std::string(20, '-'));
      // The widths 8, 10, 10, 10, 10, 25, 25 are repeated in the row code below; change both
      // together or the columns no longer line up.
      line("  " + pad_right("Tầng", 8) + " " + pad_right("Cao độ", 10) + " " + pad_right("Dài(m)", 10) + " " +
           pad_right("H-Taluy âm", 10) + " " + pad_right("W-Taluy âm", 10) + " " + pad_right("Điểm đầu(X,Y)", 25) +
           " " + pad_right("Điểm cuối(X,Y)", 25));
      for (const FloorRecord& fl : data.floors) {
        // Two seven-digit coordinates with two decimals and the comma take 21 characters, which
        // fits the 25 of the column.
        const std::string start_str = fixed_text(fl.start_xy.x, 2) + "," + fixed_text(fl.start_xy.y, 2);
        const std::string end_str = fixed_text(fl.end_xy.x, 2) + "," + fixed_text(fl.end_xy.y, 2);
        line("  " + pad_right(int_text(fl.floor_idx), 8) + " " + pad_right(fixed_text(fl.z, 2), 10) + " " +
             pad_right(fixed_text(fl.length, 1), 10) + " " + pad_right(fixed_text(fl.h, 2), 10) + " " +
             pad_right(fixed_text(fl.w, 2), 10) + " " + pad_right(start_str, 25) + " " + pad_right(end_str, 25) +
             (floor_without_bench(fl) ? " " + std::string(kNoBenchMark) + " không có băng" : std::string()));
      }
      line("");
    }
  }
  line(std::string(60, '='));
  // Appended directly, not through line(), so that no line end follows the last line.
  out += "--- KẾT THÚC BÁO CÁO ---";
  return out;
}

fs::path write_terrace_report(const fs::path& folder, const TerraceReportInput& in) {
  // The whole text is built before the writer is called, so a failure while building it leaves no
  // file behind.
  return write_file_unique(folder / path_from_utf8(terrace_report_filename(in.mode, in.name_b, in.adaptiveinfo)),
                           terrace_report_text(in, text_line_end()));
}

}  // namespace lw

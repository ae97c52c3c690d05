/*
 * Turns the planting results into text reports and CSV tables: one pair for a plot, and one pair
 * for the whole run when it has several plots. The builder functions only make strings from the
 * records they are given; the two writing functions at the end choose folder and name, write the
 * file and log the outcome. Text reports go into the output folder itself, tables into its "csv"
 * subfolder. The parameters in `p_row` must be set before anything is written, and the batch pair
 * needs the grand totals and `batch_results` complete, so it comes after the last plot.
 */
#include "pipeline/planting_reports.h"

#include <charconv>
#include <ctime>
#include <stdexcept>

#include "common/failure_text.h"
#include "common/files.h"
#include "common/local_time.h"
#include "common/name_fit.h"
#include "common/numbers.h"
#include "common/text_excerpt.h"
#include "common/unicode.h"
#include "drawing/names.h"
#include "pipeline/mode_phases.h"
#include "pipeline/run_context.h"

namespace lw {

namespace {

// A float rounded to `decimals` and written in its shortest form (5020.0,
// 0.1235).
std::string rounded(double value, int decimals) {
  // The rounding is done in text and read back, so that the trailing zeros go: 1234.504 at two
  // decimals becomes "1234.50", then 1234.5.
  const std::string text = fixed_text(value, decimals);
  // std::from_chars leaves its target untouched when it fails, so the starting value makes the
  // unrounded number the fallback.
  double back = value;
  std::from_chars(text.data(), text.data() + text.size(), back);
  return num_text(back);
}

// The row length total of a plot or of the run: the integer 0 when no row
// was summed, else the rounded float.
std::string rounded_length(double len, long long rows) { return rows == 0 ? "0" : rounded(len, 2); }

// Gathers a report line by line. Each << ends a line, so a line must be put together with + before
// it is passed, and an empty string gives a blank line.
class Lines {
 public:
  // Only a view of the line ending is kept, so the text behind it must outlive this object.
  explicit Lines(std::string_view eol) : eol_(eol) {}
  Lines& operator<<(std::string_view line) {
    out_ += line;
    out_ += eol_;
    return *this;
  }
  // Callable only on an rvalue, because it moves the text out and leaves the object spent; hence
  // the std::move(out).str() that ends the reports.
  std::string str() && { return std::move(out_); }

 private:
  std::string_view eol_;
  std::string out_;
};

// A file name of the program inside `folder`: never a path of its own.
fs::path inside(const fs::path& folder, const std::string& name) {
  // Both separators are refused on every platform, so "a/b.txt" throws instead of reaching another
  // folder. The writing functions catch this and log it.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
    throw std::runtime_error("Tên tệp không hợp lệ: " + name);
  return folder / path_from_utf8(name);
}

// The "csv" subfolder of the project folder, for the tables, made when
// missing. A link standing there is refused, never followed: it would send
// the tables out of the project folder.
fs::path csv_folder_of(const fs::path& folder) {
  const fs::path csv = folder / "csv";
  std::error_code ec;
  // symlink_status looks at the entry itself, where status would follow a link and report the
  // directory behind it. A missing entry passes all three tests below and is created.
  const fs::file_status st = fs::symlink_status(csv, ec);
  if (fs::is_symlink(st))
    throw std::runtime_error("Thư mục \"csv\" trong thư mục dự án là một liên kết (symbolic link) nên không ghi "
                             "bảng CSV vào đó: " +
                             text_excerpt(path_to_utf8(csv)) +
                             ". Hãy xóa hoặc đổi tên liên kết này rồi chạy lại; chương trình sẽ tự tạo thư mục csv.");
  if (fs::is_directory(st)) return csv;
  if (fs::exists(st))
    throw std::runtime_error("Không tạo được thư mục \"csv\" trong thư mục dự án vì đã có một tệp cùng tên: " +
                             text_excerpt(path_to_utf8(csv)) + ". Hãy xóa hoặc đổi tên tệp này rồi chạy lại.");
  std::error_code made;
  // create_directory also returns false when the directory already exists, for instance because
  // another process made it since the test above. The second look accepts that case, but still not
  // a link.
  if (!fs::create_directory(csv, made) && !fs::is_directory(fs::symlink_status(csv, ec)))
    throw std::runtime_error("Không tạo được thư mục \"csv\" trong thư mục dự án: " + text_excerpt(path_to_utf8(csv)) +
                             (made ? " (" + made.message() + ")" : "") +
                             ". Hãy kiểm tra quyền ghi và chỗ trống của ổ đĩa rồi chạy lại.");
  return csv;
}

// Writes a report or table of the run under `name` in `folder`, or under a
// free name beside it when that name is taken (another build's file is never
// replaced). Returns the name written.
std::string write_own(const fs::path& folder, const std::string& name, std::string_view bytes) {
  // The name returned is the one really used, which can differ from `name`, so the log must show
  // this one.
  return path_to_utf8(write_file_unique(inside(folder, name), bytes).filename());
}

std::string local_now() { return format_local_time(std::time(nullptr), "%Y-%m-%d %H:%M:%S"); }

}  // namespace

// Built from the batch key and not from the plot's name: keys are distinct within a run, so two
// plots of the same name get files of their own.
std::string plot_report_name(const std::string& cid) { return fit_file_name("BAO_CAO_PHAN_LUONG_", cid, ".txt"); }
std::string plot_table_name(const std::string& cid) { return fit_file_name("CHI_TIET_", cid, ".csv"); }
std::string batch_report_name(const std::string& namemask, const std::string& timemask) {
  return fit_file_name("BAO_CAO_TONG_HOP_PHAN_LUONG_", namemask, "_" + timemask + ".txt");
}
// Unlike the batch report's name this one carries no time mask, so a second run with the same
// `namemask` asks for the same name and depends on write_own to find a free one.
std::string batch_table_name(const std::string& namemask) {
  return fit_file_name("TONG_HOP_PHAN_LUONG_", namemask, ".csv");
}

// `offsets` is the number of row offsets across one bed, and is printed only when the parameters
// have beds. `eol` ends every line, the last one included.
std::string plot_report_text(const PlotPlantingResult& r, const PlantingRowParams& p, std::size_t offsets,
                             std::string_view eol) {
  const bool beds = p.has_beds();
  Lines out(eol);
  out << "BÁO CÁO CHI TIẾT PHÂN LUỐNG & HÀNG TRỒNG";
  out << "Tên lô/dự án: " + one_line_text(r.name);
  out << "Giống cây trồng: " + one_line_text(p.plant);
  out << std::string("Trạng thái: ") + (beds ? "Có chia luống" : "Không chia luống");
  out << std::string(50, '-');
  out << "";
  out << "1. THÔNG SỐ DIỆN TÍCH:";
  out << " - Tổng diện tích lô: " + fixed_text(r.area_total, 2) + " m2 (" + fixed_text(r.area_total / 10000.0, 3) +
             " ha)";
  out << " - Diện tích canh tác (sau offset): " + fixed_text(r.area_usable, 2) + " m2";
  // The share of the plot left after the inset: 7500 of 10000 m2 gives 75.0%. The plot's area must
  // be above zero for the ratio to mean anything.
  out << " - Tỷ lệ sử dụng đất: " + fixed_text(r.area_usable / r.area_total * 100.0, 1) + "%";
  out << "";
  out << "2. THÔNG SỐ CÀI ĐẶT:";
  out << " - Hướng hàng: " + num_text(p.angle) + "° So với hướng Đông- Tây";
  out << " - Lùi biên lô (Offset): " + num_text(p.offset_border) + " m";
  out << " - Hàng đầu cách mép: " + num_text(p.first_row_dist) + " m";
  if (beds) {
    out << " - Bề rộng mặt luống: " + num_text(p.bed_width) + " m";
    out << " - Khoảng cách Tim-Tim luống: " + num_text(p.center_dist) + " m";
  }
  out << " - Khoảng cách Hàng-Hàng: " + num_text(p.row_spacing) + " m";
  out << "";
  out << "2. KẾT QUẢ TỔNG HỢP:";
  if (beds) {
    out << " - Tổng số luống: " + int_text(r.bed_count) + " luống ";
    out << " - Số hàng trên mỗi luống: " + int_text(static_cast<long long>(offsets)) + " hàng/luống";
  }
  out << " - TỔNG SỐ HÀNG : " + int_text(r.total_rows) + " hàng";
  out << " - TỔNG CHIỀU DÀI CÁC HÀNG: " + fixed_text(r.total_len, 2) + " m";
  out << "";
  out << "3. DANH SÁCH CHI TIẾT:";
  // The widths 8 and 15 are repeated in the row loop below; change both together or the columns no
  // longer line up.
  out << pad_right("STT", 8) + " | " + pad_right("MÃ HÀNG", 15) + " | " + pad_right("CHIỀU DÀI (m)", 15);
  out << std::string(45, '-');
  long long n = 1;
  for (const PlantingRow& row : r.geoms)
    out << pad_right(int_text(n++), 8) + " | " + pad_right(row.label, 15) + " | " +
               fixed_text(plan_length(row.coords), 2);
  return std::move(out).str();
}

// Holds the same figures as the text report, but not the angle, border offset and first-row
// distance. Numbers are rounded without units or padding, so that cells stay numeric; the units
// stand in the labels.
std::string plot_report_table(const PlotPlantingResult& r, const PlantingRowParams& p, std::size_t offsets) {
  // The byte order mark lets spreadsheet programs recognise the file as UTF-8; without it the
  // Vietnamese letters may come out garbled.
  std::string out(kUtf8Bom);
  // Names and the plant variety are outside text: never let a spreadsheet
  // run them.
  out += csv_record({"THÔNG TIN LÔ", csv_safe_text(r.name)});
  out += csv_record({});
  out += csv_record({"Tổng diện tích (m2)", rounded(r.area_total, 2)});
  out += csv_record({"Diện tích canh tác (m2)", rounded(r.area_usable, 2)});
  out += csv_record({});
  if (p.has_beds()) {
    out += csv_record({"Thông số phân luống : "});
    out += csv_record({" Số luống", int_text(r.bed_count)});
    out += csv_record({" Số hàng trên mỗi luống", int_text(static_cast<long long>(offsets))});
    out += csv_record({" Bề rộng mặt luống (m):", num_text(p.bed_width)});
    out += csv_record({" Khoảng cách Tim-Tim luống (m):", num_text(p.center_dist)});
  } else {
    out += csv_record({"Rải hàng đều toàn lô, không phân luống"});
  }
  out += csv_record({"Tổng chiều dài hàng (m)", rounded_length(r.total_len, r.total_rows)});
  out += csv_record({" Khoảng cách Hàng-Hàng(m):", num_text(p.row_spacing)});
  out += csv_record({});
  out += csv_record({"Giống cây trồng dự kiến", csv_safe_text(p.plant)});
  out += csv_record({});
  out += csv_record({"STT", "MÃ HÀNG", "CHIỀU DÀI (m)"});
  long long n = 1;
  // The label goes in without csv_safe_text because the row layout generates it ("L1-H2" or "H5");
  // it is not typed text.
  for (const PlantingRow& row : r.geoms) out += csv_record({int_text(n++), row.label, rounded(plan_length(row.coords), 2)});
  return out;
}

// `selected` is the number of features chosen for the run and is passed apart from
// `batch_results`, whose entries alone make the table rows. The time also comes in as text, so the
// result depends on nothing but the arguments.
std::string batch_report_text(const PlantingState& st, const std::string& namemask, std::size_t selected,
                              const std::string& written_at, std::string_view eol) {
  // Dereferenced without a test: call this only after the dialog has answered and `p_row` is set.
  const PlantingRowParams& p = *st.p_row;
  const bool beds = p.has_beds();
  Lines out(eol);
  out << "BÁO CÁO TỔNG HỢP PHÂN LUỐNG HÀNG LOẠT";
  out << " - DỰ ÁN: " + one_line_text(namemask);
  out << " - Số lượng tiểu khu : " + int_text(static_cast<long long>(selected));
  out << " - Loại cây trồng: " + one_line_text(p.plant);
  // Areas are kept in m2 and shown in hectares: 12345.6 m2 becomes 1.2346 HA.
  out << " - TỔNG DIỆN TÍCH CÁC TIỂU KHU: " + fixed_text(st.grand_total_area / 10000.0, 4) + " HA";
  if (beds) {
    out << " Kết quả phân luống: ";
    out << " - Tổng số luống: " + int_text(st.grand_total_beds) + " ";
    out << " - Số hàng trên mỗi luống: " + int_text(static_cast<long long>(st.offsets.size())) + " hàng/luống";
  }
  out << " - TỔNG SỐ HÀNG: " + int_text(st.grand_total_rows);
  out << " - TỔNG CHIỀU DÀI HÀNG: " + fixed_text(st.grand_total_len, 2) + " M";
  out << std::string(100, '=');
  out << "";
  out << "---------- THÔNG SỐ CÀI ĐẶT:-----------";
  if (beds) {
    out << " - Bề rộng mặt luống: " + num_text(p.bed_width) + " m";
    out << " - Khoảng cách Tim-Tim luống: " + num_text(p.center_dist) + " m";
  }
  out << " - Hướng hàng(So với hướng Đông - Tây): " + num_text(p.angle) + "°";
  out << " - Lùi biên lô (Offset): " + num_text(p.offset_border) + " m";
  out << " - Hàng đầu cách mép: " + num_text(p.first_row_dist) + " m";
  out << " - Khoảng cách Hàng-Hàng: " + num_text(p.row_spacing) + " m";
  out << "";
  out << "Thời gian: " + written_at;
  out << std::string(100, '=');
  out << "";
  // The column widths 5, 25, 15, 20, 12 and 18 appear again in the row loop and must be changed in
  // both places.
  out << pad_right("STT", 5) + " | " + pad_right("TÊN LÔ", 25) + " | " + pad_right("DIỆN TÍCH (HA)", 15) + " | " +
             pad_right("TỔNG SỐ LUỐNG", 20) + " | " + pad_right("TỔNG SỐ HÀNG", 12) + " | " +
             pad_right("TỔNG CHIỀU DÀI CÁC HÀNG(m)", 18);
  out << std::string(105, '-');
  long long n = 1;
  for (const auto& [cid, r] : st.batch_results) {
    // Decided by the plot's own flag, not by the run's parameters. A count is set to the right of
    // its column and the no-beds text to the left, both in a width of 20.
    const std::string beds_cell = r.is_bed_mode ? pad_left(int_text(r.bed_count), 20) : pad_right(kNoBedsText, 20);
    out << pad_right(int_text(n++), 5) + " | " + pad_right(one_line_text(r.name), 25) + " | " +
               pad_right(fixed_text(r.area_total / 10000.0, 4), 15) + " | " + beds_cell + " | " +
               pad_right(int_text(r.total_rows), 12) + " | " + pad_right(fixed_text(r.total_len, 2), 18);
  }
  out << std::string(100, '-');
  out << std::string(100, '=');
  return std::move(out).str();
}

// Needs `p_row` set, like the batch text report. The project name and plant variety pass through
// csv_safe_text because they come from outside.
std::string batch_report_table(const PlantingState& st, const std::string& namemask, const std::string& written_at) {
  const PlantingRowParams& p = *st.p_row;
  std::string out(kUtf8Bom);
  out += csv_record({"BÁO CÁO TỔNG HỢP PHÂN LUỐNG"});
  out += csv_record({"Dự án", csv_safe_text(namemask)});
  if (p.has_beds()) {
    out += csv_record({"Thông số phân luống : "});
    out += csv_record({" Số hàng trên mỗi luống", int_text(static_cast<long long>(st.offsets.size()))});
    out += csv_record({" Bề rộng mặt luống (m):", num_text(p.bed_width)});
    out += csv_record({" Khoảng cách Tim-Tim luống (m):", num_text(p.center_dist)});
  } else {
    out += csv_record({"Rải hàng đều toàn lô, không phân luống"});
  }
  out += csv_record({"Khoảng cách Hàng-Hàng(m):", num_text(p.row_spacing)});
  out += csv_record({"Giống cây trồng dự kiến", csv_safe_text(p.plant)});
  out += csv_record({"Ngày xuất", written_at});
  out += csv_record({});
  out += csv_record({"STT", "TÊN LÔ", "DIỆN TÍCH (HA)", "TỔNG SỐ LUỐNG", "TỔNG SỐ HÀNG", "TỔNG CHIỀU DÀI CÁC HÀNG(m)"});
  long long n = 1;
  // The key `cid` is not printed, so two plots of the same name show the same name here and are
  // told apart by their running number.
  for (const auto& [cid, r] : st.batch_results)
    out += csv_record({int_text(n++), csv_safe_text(r.name), rounded(r.area_total / 10000.0, 4), r.bed_count_text(),
                       int_text(r.total_rows), rounded_length(r.total_len, r.total_rows)});
  out += csv_record({});
  // The totals are the run's own sums, rounded once, not the sum of the rounded cells above. Two
  // plots of 10000.4 m2 show 1.0 each, while the total of 20000.8 m2 shows 2.0001. The empty
  // second cell keeps the totals under their columns, and the bed total is 0 in a run without
  // beds.
  out += csv_record({"TỔNG CỘNG", "", rounded(st.grand_total_area / 10000.0, 4), int_text(st.grand_total_beds),
                     int_text(st.grand_total_rows), rounded_length(st.grand_total_len, st.grand_total_rows)});
  return out;
}

// Writes the two files of one plot. Each has its own try block, so a failed text report is logged
// and the table is still attempted. The output folder is asked for outside both, so a failure
// there goes to the caller.
void write_plot_reports(RunContext& run, const std::string& cid, const PlotPlantingResult& r) {
  const PlantingState& st = run.planting;
  const fs::path folder = run.output_folder();
  try {
    const std::string written =
        write_own(folder, plot_report_name(cid), plot_report_text(r, *st.p_row, st.offsets.size(), text_line_end()));
    run.log("Đã xuất báo cáo: " + written);
  } catch (const std::exception& e) {
    run.error("Lỗi xuất file TXT: " + failure_text(e));
  }
  try {
    // The "csv" folder is checked inside this block, so a link or file standing in its place costs
    // only the table; the text report has already been dealt with.
    const std::string written =
        write_own(csv_folder_of(folder), plot_table_name(cid), plot_report_table(r, *st.p_row, st.offsets.size()));
    run.log("Đã xuất CSV chi tiết: " + written);
  } catch (const std::exception& e) {
    run.error("Lỗi xuất file CSV chi tiết: " + failure_text(e));
  }
}

void write_planting_reports(RunContext& run) {
  const PlantingState& st = run.planting;
  // A single plot is already covered by its own pair of files, and without plots there is nothing
  // to sum up.
  if (st.batch_results.size() <= 1) return;
  const fs::path folder = run.output_folder();
  const std::string& namemask = run.request.namemask;
  try {
    const std::string written =
        write_own(folder, batch_report_name(namemask, run.request.timemask),
                  batch_report_text(st, namemask, run.target_indices.size(), local_now(), text_line_end()));
    run.log("Đã xuất báo cáo tổng hợp hàng loạt: " + written);
  } catch (const std::exception& e) {
    run.error("Lỗi xuất báo cáo tổng hợp: " + failure_text(e));
  }
  try {
    // The clock is read again here, so the time in the table can be slightly later than the one in
    // the text report.
    const std::string written =
        write_own(csv_folder_of(folder), batch_table_name(namemask), batch_report_table(st, namemask, local_now()));
    run.log("Đã xuất CSV tổng hợp: " + written);
  } catch (const std::exception& e) {
    run.error("Lỗi xuất CSV tổng hợp: " + failure_text(e));
  }
}

}  // namespace lw

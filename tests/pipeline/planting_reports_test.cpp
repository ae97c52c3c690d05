// Planting reports: the per-plot text report and table, the batch summary
// and table, byte for byte, and how their writes fail.
#include <gtest/gtest.h>

#include "common/files.h"
#include "pipeline/planting_reports.h"
#include "pipeline/worker.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

// The worked example's plot: 100 x 50.2 m, defaults, 16 beds of 3 rows less
// one, 97 m each.
PlotPlantingResult worked_example() {
  PlotPlantingResult r;
  r.name = "Lô Mẫu";
  r.area_total = 5020.0;
  // The inset by the default 1.5 m border leaves 97 x 47.2 m, which is 4578.4 m2.
  r.area_usable = 4578.4;
  r.is_bed_mode = true;
  r.bed_count = 16;
  r.rows_per_bed = 3;
  for (int i = 0; i < 47; ++i) {
    // The integer division i / 3 is the bed and i % 3 the row in it. Beds step by 3 m from a first
    // row at 2.5 m, which is 1.5 m border plus 2.0 m to the first centre line less one 1 m offset.
    // For i = 46 this gives bed 15, row 1 and y = 2.5 + 45 + 1 = 48.5, labelled L16-H2. A third
    // row there would lie at 49.5, past the inset's edge at 48.7.
    const double y = 2.5 + 3 * (i / 3) + i % 3;
    r.geoms.push_back({{{1.5, y}, {98.5, y}}, "L" + std::to_string(i / 3 + 1) + "-H" + std::to_string(i % 3 + 1)});
  }
  // The totals are set by hand, not summed from the rows, so they must be kept in step with the
  // loop: 47 rows of 97 m make 4559 m.
  r.total_rows = 47;
  r.total_len = 4559.0;
  return r;
}

// Splits text at each eol and returns the lines without their line ends. Whatever follows the last
// eol is not returned but fails the check at the end, so a report cut off in its last line can't
// pass unnoticed. An empty text gives no lines and passes.
std::vector<std::string> lines_of(const std::string& text, const std::string& eol) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t next; (next = text.find(eol, at)) != std::string::npos; at = next + eol.size())
    out.push_back(text.substr(at, next - at));
  // After the loop, at stands just past the last line end, which is the end of the text only if
  // nothing follows it.
  EXPECT_EQ(at, text.size()) << "text does not end with a line end";
  return out;
}

TEST(PlantingReports, PlotTextReportOfTheWorkedExample) {
  const auto lines = lines_of(plot_report_text(worked_example(), PlantingRowParams{}, 3, "\r\n"), "\r\n");
  // The derived figures follow from the plot: 5020 m2 is 0.502 ha, and 4578.4 / 5020 gives a land
  // use of 91.2%. The last entry is already the first row of the list.
  const std::vector<std::string> head = {
      "BÁO CÁO CHI TIẾT PHÂN LUỐNG & HÀNG TRỒNG",
      "Tên lô/dự án: Lô Mẫu",
      "Giống cây trồng: ...",
      "Trạng thái: Có chia luống",
      std::string(50, '-'),
      "",
      "1. THÔNG SỐ DIỆN TÍCH:",
      " - Tổng diện tích lô: 5020.00 m2 (0.502 ha)",
      " - Diện tích canh tác (sau offset): 4578.40 m2",
      " - Tỷ lệ sử dụng đất: 91.2%",
      "",
      "2. THÔNG SỐ CÀI ĐẶT:",
      " - Hướng hàng: 0.0° So với hướng Đông- Tây",
      " - Lùi biên lô (Offset): 1.5 m",
      " - Hàng đầu cách mép: 2.0 m",
      " - Bề rộng mặt luống: 3.0 m",
      " - Khoảng cách Tim-Tim luống: 3.0 m",
      " - Khoảng cách Hàng-Hàng: 1.0 m",
      "",
      "2. KẾT QUẢ TỔNG HỢP:",
      " - Tổng số luống: 16 luống ",
      " - Số hàng trên mỗi luống: 3 hàng/luống",
      " - TỔNG SỐ HÀNG : 47 hàng",
      " - TỔNG CHIỀU DÀI CÁC HÀNG: 4559.00 m",
      "",
      "3. DANH SÁCH CHI TIẾT:",
      "STT      | MÃ HÀNG         | CHIỀU DÀI (m)  ",
      std::string(45, '-'),
      "1        | L1-H1           | 97.00",
  };
  // The head ends with row 1, so 46 of the 47 rows remain. This has to stop the test on a
  // mismatch, because the loop below indexes lines by the size of head.
  ASSERT_EQ(lines.size(), head.size() + 46);
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]) << i;
  EXPECT_EQ(lines.back(), "47       | L16-H2          | 97.00");
}

TEST(PlantingReports, PlotTableOfTheWorkedExample) {
  const std::string t = plot_report_table(worked_example(), PlantingRowParams{}, 3);
  // The table starts with a UTF-8 byte-order mark and ends its lines in CRLF. Its numbers drop
  // trailing zeros down to one decimal, so the area that reads 5020.00 in the text report is
  // 5020.0 here.
  const std::string want_head =
      "\xEF\xBB\xBF"
      "THÔNG TIN LÔ,Lô Mẫu\r\n"
      "\r\n"
      "Tổng diện tích (m2),5020.0\r\n"
      "Diện tích canh tác (m2),4578.4\r\n"
      "\r\n"
      "Thông số phân luống : \r\n"
      " Số luống,16\r\n"
      " Số hàng trên mỗi luống,3\r\n"
      " Bề rộng mặt luống (m):,3.0\r\n"
      " Khoảng cách Tim-Tim luống (m):,3.0\r\n"
      "Tổng chiều dài hàng (m),4559.0\r\n"
      " Khoảng cách Hàng-Hàng(m):,1.0\r\n"
      "\r\n"
      "Giống cây trồng dự kiến,...\r\n"
      "\r\n"
      "STT,MÃ HÀNG,CHIỀU DÀI (m)\r\n"
      "1,L1-H1,97.0\r\n";
  EXPECT_EQ(t.substr(0, want_head.size()), want_head);
  // Only the head and the last two rows are compared. Row 46 opens bed 16 and row 47 closes it,
  // since that bed has no third row.
  EXPECT_TRUE(t.ends_with("\r\n46,L16-H1,97.0\r\n47,L16-H2,97.0\r\n"));
}

TEST(PlantingReports, PlotReportsWithoutBedsOrRows) {
  PlantingRowParams p;
  // A bed width of 0 means rows without beds. The centre distance then equals the row spacing, as
  // each position carries a single row.
  p.bed_width = 0.0;
  p.center_dist = p.row_spacing = 0.8;
  p.plant = "Chè, \"Shan\"";
  PlotPlantingResult r;
  // This name needs both treatments in the table: an apostrophe in front because of the leading
  // "=", then quoting, with inner quotes doubled, because of the comma and the quotes. The text
  // report takes no part in either.
  r.name = "=Lô, \"B\"";
  r.area_total = 12.345;
  r.area_usable = 0.0;
  const auto text = plot_report_text(r, p, 1, "\n");
  EXPECT_NE(text.find("Trạng thái: Không chia luống\n"), std::string::npos);
  // The colon matters: the status line above also contains "luống", but only the bed lines have it
  // followed by a colon.
  EXPECT_EQ(text.find("luống:"), std::string::npos);  // no bed lines
  EXPECT_EQ(text.find("Tim-Tim"), std::string::npos);
  EXPECT_NE(text.find(" - TỔNG SỐ HÀNG : 0 hàng\n - TỔNG CHIỀU DÀI CÁC HÀNG: 0.00 m\n"), std::string::npos);
  // With no rows the list keeps its heading and rule, and the text ends right after the rule.
  EXPECT_TRUE(text.ends_with(std::string(45, '-') + "\n"));
  const auto table = plot_report_table(r, p, 1);
  EXPECT_NE(table.find("THÔNG TIN LÔ,\"'=Lô, \"\"B\"\"\"\r\n"), std::string::npos);
  // Areas are rounded to two decimals, 12.345 to 12.35, and a zero area is written as 0.0, while
  // the length of a plot without rows is a bare 0. The line saying that there are no beds contains
  // a comma and so is quoted.
  EXPECT_NE(table.find("Tổng diện tích (m2),12.35\r\nDiện tích canh tác (m2),0.0\r\n\r\n"
                       "\"Rải hàng đều toàn lô, không phân luống\"\r\nTổng chiều dài hàng (m),0\r\n"),
            std::string::npos);
  EXPECT_NE(table.find("Giống cây trồng dự kiến,\"Chè, \"\"Shan\"\"\"\r\n"), std::string::npos);
}

// Two plots in beds and one with a long name, for the batch reports.
PlantingState batch(bool beds) {
  PlantingState st;
  st.p_row = PlantingRowParams{};
  if (!beds) {
    st.p_row->bed_width = 0.0;
    st.p_row->center_dist = 1.0;
    st.p_row->edge_margin = 0.0;
  }
  // Three offsets stand for three rows in a bed; the single offset 0 stands for one row at each
  // position.
  st.offsets = beds ? std::vector<double>{-1, 0, 1} : std::vector<double>{0};
  // Adds one plot and carries its figures into the grand totals, so that the two agree. Without
  // beds the given bed count is ignored, which keeps the total of beds at 0.
  auto add = [&](std::string cid, std::string name, double area, int beds_n, int rows, double len) {
    PlotPlantingResult r;
    r.name = std::move(name);
    r.area_total = area;
    r.area_usable = area * 0.9;
    r.is_bed_mode = beds;
    r.bed_count = beds ? beds_n : 0;
    r.rows_per_bed = beds ? 3 : 1;
    r.total_rows = rows;
    r.total_len = len;
    st.batch_results.push_back({std::move(cid), std::move(r)});
    st.grand_total_area += area;
    st.grand_total_usable += area * 0.9;
    st.grand_total_beds += r.bed_count;
    st.grand_total_rows += rows;
    st.grand_total_len += len;
  };
  add("Lô_1", "Lô 1", 5020.0, 16, 47, 4559.0);
  // Both 100.125 and the total length 4659.125 are exact in binary and lie halfway between two
  // decimals; the reports expect the even neighbour, 100.12 and 4659.12. The area shows rounding
  // in hectares: 1234.5678 m2 becomes 0.1235.
  add("tong_hop", "tong hop", 1234.5678, 3, 8, 100.125);
  // At 34 characters this name is wider than the 25-character column of the batch summary. It is
  // expected whole, pushing the later columns to the right, and not cut. The plot also has no
  // rows, which gives the zero figures.
  add("Lô_Rất_Dài", "Lô Rất Dài Ở Phía Bắc Đồi Chè Số 3", 10.0, 0, 0, 0.0);
  return st;
}

TEST(PlantingReports, OutsideTextNeverForgesALineOrAFormula) {
  PlantingRowParams p;
  p.plant = "=HYPERLINK(\"http://x\")";
  PlotPlantingResult r = worked_example();
  // Four characters that some reader may take for a line end: LF, CR, the line separator U+2028
  // and the next-line control U+0085. Left in place, the LF would start what looks like a row of
  // its own.
  r.name = "Lô\nSTT giả\r\u2028x\u0085y";
  // Text reports: every control character and line separator is a blank, so
  // the line count is that of the worked example.
  const std::string text = plot_report_text(r, p, 3, "\n");
  EXPECT_EQ(lines_of(text, "\n").size(),
            lines_of(plot_report_text(worked_example(), PlantingRowParams{}, 3, "\n"), "\n").size());
  // Each replaced character leaves its own blank and runs are not merged: LF gives one blank
  // before "STT", CR and U+2028 give two before "x", and U+0085 gives one before "y".
  EXPECT_NE(text.find("\nTên lô/dự án: Lô STT giả  x y\n"), std::string::npos) << text.substr(0, 200);
  PlantingState st = batch(true);
  st.p_row->plant = "Chè\nShan";
  st.batch_results[0].result.name = r.name;
  const std::string summary = batch_report_text(st, "DuAn", 3, "t", "\n");
  EXPECT_NE(summary.find(" - Loại cây trồng: Chè Shan\n"), std::string::npos);
  // The cleaned name has 15 characters and is padded to 25, so the columns after it stay aligned.
  EXPECT_NE(summary.find("\n1     | Lô STT giả  x y           | 0.5020"), std::string::npos);
  // Tables: the plant variety is guarded like the names, in both.
  EXPECT_NE(plot_report_table(r, p, 3).find("\r\nGiống cây trồng dự kiến,\"'=HYPERLINK(\"\"http://x\"\")\"\r\n"),
            std::string::npos);
  // A leading "+" or "-" is guarded as "=" is. Neither value holds a comma or a quote, so the
  // apostrophe is added without quoting.
  st.p_row->plant = "+cmd";
  EXPECT_NE(batch_report_table(st, "-DuAn", "t").find("\r\nDự án,'-DuAn\r\n"), std::string::npos);
  EXPECT_NE(batch_report_table(st, "DuAn", "t").find("\r\nGiống cây trồng dự kiến,'+cmd\r\n"), std::string::npos);
}

TEST(PlantingReports, BatchTextSummary) {
  // The count of 4 is deliberately not the number of plots in the batch, which is 3: the summary
  // prints the count it is given, while the totals cover the plots that have results.
  const auto lines = lines_of(batch_report_text(batch(true), "DuAn", 4, "2025-03-05 14:07:09", "\n"), "\n");
  const std::vector<std::string> want = {
      "BÁO CÁO TỔNG HỢP PHÂN LUỐNG HÀNG LOẠT",
      " - DỰ ÁN: DuAn",
      " - Số lượng tiểu khu : 4",
      " - Loại cây trồng: ...",
      " - TỔNG DIỆN TÍCH CÁC TIỂU KHU: 0.6265 HA",
      " Kết quả phân luống: ",
      " - Tổng số luống: 19 ",
      " - Số hàng trên mỗi luống: 3 hàng/luống",
      " - TỔNG SỐ HÀNG: 55",
      " - TỔNG CHIỀU DÀI HÀNG: 4659.12 M",
      std::string(100, '='),
      "",
      "---------- THÔNG SỐ CÀI ĐẶT:-----------",
      " - Bề rộng mặt luống: 3.0 m",
      " - Khoảng cách Tim-Tim luống: 3.0 m",
      " - Hướng hàng(So với hướng Đông - Tây): 0.0°",
      " - Lùi biên lô (Offset): 1.5 m",
      " - Hàng đầu cách mép: 2.0 m",
      " - Khoảng cách Hàng-Hàng: 1.0 m",
      "",
      "Thời gian: 2025-03-05 14:07:09",
      std::string(100, '='),
      "",
      "STT   | TÊN LÔ                    | DIỆN TÍCH (HA)  | TỔNG SỐ LUỐNG        | TỔNG SỐ HÀNG | TỔNG CHIỀU DÀI CÁC HÀNG(m)",
      std::string(105, '-'),
      "1     | Lô 1                      | 0.5020          |                   16 | 47           | 4559.00           ",
      "2     | tong hop                  | 0.1235          |                    3 | 8            | 100.12            ",
      "3     | Lô Rất Dài Ở Phía Bắc Đồi Chè Số 3 | 0.0010          |                    0 | 0            | 0.00              ",
      std::string(100, '-'),
      std::string(100, '='),
  };
  ASSERT_EQ(lines.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << i;

  // Without beds the bed column holds a left-aligned phrase in place of the right-aligned number,
  // and the bed lines are left out.
  const auto no_beds = batch_report_text(batch(false), "DuAn", 3, "t", "\n");
  EXPECT_EQ(no_beds.find("Kết quả phân luống"), std::string::npos);
  EXPECT_EQ(no_beds.find("Tim-Tim"), std::string::npos);
  EXPECT_NE(no_beds.find("| 0.5020          | Không phân luống     | 47           |"), std::string::npos);
}

TEST(PlantingReports, BatchTableListsEveryPlotAndTheTotals) {
  // The byte-order mark must stay a literal of its own. The next character is "B", a hexadecimal
  // digit, and joined to it the last escape would read on as \xBFB. The whole table is compared,
  // so a change to a line, its order or its number format shows up here.
  EXPECT_EQ(batch_report_table(batch(true), "DuAn", "2025-03-05 14:07:09"),
            "\xEF\xBB\xBF"
            "BÁO CÁO TỔNG HỢP PHÂN LUỐNG\r\n"
            "Dự án,DuAn\r\n"
            "Thông số phân luống : \r\n"
            " Số hàng trên mỗi luống,3\r\n"
            " Bề rộng mặt luống (m):,3.0\r\n"
            " Khoảng cách Tim-Tim luống (m):,3.0\r\n"
            "Khoảng cách Hàng-Hàng(m):,1.0\r\n"
            "Giống cây trồng dự kiến,...\r\n"
            "Ngày xuất,2025-03-05 14:07:09\r\n"
            "\r\n"
            "STT,TÊN LÔ,DIỆN TÍCH (HA),TỔNG SỐ LUỐNG,TỔNG SỐ HÀNG,TỔNG CHIỀU DÀI CÁC HÀNG(m)\r\n"
            "1,Lô 1,0.502,16,47,4559.0\r\n"
            "2,tong hop,0.1235,3,8,100.12\r\n"  // a plot keyed "tong_hop" is listed like any other
            "3,Lô Rất Dài Ở Phía Bắc Đồi Chè Số 3,0.001,0,0,0\r\n"
            "\r\n"
            "TỔNG CỘNG,,0.6265,19,55,4659.12\r\n");
  const std::string no_beds = batch_report_table(batch(false), "DuAn", "t");
  EXPECT_NE(no_beds.find("Dự án,DuAn\r\n\"Rải hàng đều toàn lô, không phân luống\"\r\nKhoảng cách"), std::string::npos);
  EXPECT_NE(no_beds.find("\r\n1,Lô 1,0.502,Không phân luống,47,4559.0\r\n"), std::string::npos);
  // Without beds no beds are counted.
  EXPECT_NE(no_beds.find("\r\nTỔNG CỘNG,,0.6265,0,55,4659.12\r\n"), std::string::npos);
}

// Builds a run over a marker point and two plots. The first plot is the worked example's
// rectangle, so its figures can be checked against the same numbers; the second is 30 x 20 m, or
// 0.06 ha.
BuildRequest two_plot_request(const test::TempDir& dir) {
  auto req = test::make_request("generate_straight_rows",
                                {test::point_feature("Mốc_00", 0, 0),
                                 test::polygon_feature("Lô 1", {{0, 0}, {100, 0}, {100, 50.2}, {0, 50.2}}),
                                 test::polygon_feature("Lô 2", {{200, 0}, {230, 0}, {230, 20}, {200, 20}})},
                                path_to_utf8(dir.path()));
  req.idx = 1;
  // Indices count all features, the marker at 0 included, so the plots are 1 and 2.
  req.selected_indices = std::vector<int>{1, 2};
  return req;
}

TEST(PlantingReports, WholeRunWritesPerPlotAndBatchFiles) {
  test::TempDir dir;
  test::ScriptedWindow w;
  w.text_answers = {"4326", "V1"};
  w.planting_answers = {PlantingRowParams{}};
  worker_build_3d(w, two_plot_request(dir));
  auto msgs = w.log_queue.take_all();
  for (const auto& m : msgs) EXPECT_NE(m.kind, "error") << m.text;
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));
  std::vector<std::string> logs;
  // Keeps the export messages alone, so other log lines may change freely. Their order is part of
  // the check: text report then table for each plot, and the batch pair last.
  for (const auto& m : msgs)
    if (m.text.starts_with("Đã xuất")) logs.push_back(m.text);
  EXPECT_EQ(logs, (std::vector<std::string>{
                      "Đã xuất báo cáo: BAO_CAO_PHAN_LUONG_Lô_1.txt",
                      "Đã xuất CSV chi tiết: CHI_TIET_Lô_1.csv",
                      "Đã xuất báo cáo: BAO_CAO_PHAN_LUONG_Lô_2.txt",
                      "Đã xuất CSV chi tiết: CHI_TIET_Lô_2.csv",
                      "Đã xuất báo cáo tổng hợp hàng loạt: BAO_CAO_TONG_HOP_PHAN_LUONG_DuAn_2025-03-05-140709.txt",
                      "Đã xuất CSV tổng hợp: TONG_HOP_PHAN_LUONG_DuAn.csv",
                  }));
  const std::string report = test::read_text(dir / "BAO_CAO_PHAN_LUONG_Lô_1.txt");
  // "B" takes one byte and "Á" two in UTF-8, so these three bytes are where a byte-order mark
  // would stand.
  EXPECT_EQ(report.substr(0, 3), "BÁ");  // no byte-order mark
  EXPECT_NE(report.find(" - TỔNG CHIỀU DÀI CÁC HÀNG: 4559.00 m\n"), std::string::npos);
  const std::string summary = test::read_text(dir / "BAO_CAO_TONG_HOP_PHAN_LUONG_DuAn_2025-03-05-140709.txt");
  EXPECT_NE(summary.find(" - Số lượng tiểu khu : 2\n"), std::string::npos);
  const std::string table = test::read_text(dir / "csv/TONG_HOP_PHAN_LUONG_DuAn.csv");
  EXPECT_NE(table.find("\r\n1,Lô 1,0.502,16,47,4559.0\r\n2,Lô 2,0.06,"), std::string::npos);
  // Nothing but the program's files is left in the folders.
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    EXPECT_FALSE(path_to_utf8(e.path().filename()).ends_with(".tmp")) << e.path();
}

TEST(PlantingReports, OnePlotWritesNoBatchFiles) {
  test::TempDir dir;
  test::ScriptedWindow w;
  w.text_answers = {"4326", "V1"};
  w.planting_answers = {PlantingRowParams{}};
  auto req = two_plot_request(dir);
  // idx still points at the first plot; the reports are expected for the selected one, Lô 2. A
  // single plot gets its own two files but no batch summary or table.
  req.selected_indices = std::vector<int>{2};
  worker_build_3d(w, req);
  EXPECT_TRUE(fs::exists(dir / "BAO_CAO_PHAN_LUONG_Lô_2.txt"));
  EXPECT_TRUE(fs::exists(dir / "csv/CHI_TIET_Lô_2.csv"));
  EXPECT_FALSE(fs::exists(dir / "BAO_CAO_TONG_HOP_PHAN_LUONG_DuAn_2025-03-05-140709.txt"));
  EXPECT_FALSE(fs::exists(dir / "csv/TONG_HOP_PHAN_LUONG_DuAn.csv"));
}

// The messages of a two-plot run into `dir` with the default answers.
std::vector<QueueMessage> run_two_plots(const test::TempDir& dir) {
  test::ScriptedWindow w;
  w.text_answers = {"4326", "V1"};
  w.planting_answers = {PlantingRowParams{}};
  worker_build_3d(w, two_plot_request(dir));
  return w.log_queue.take_all();
}

TEST(PlantingReports, AFileNamedCsvFailsOnlyTheTables) {
  test::TempDir dir;
  // A plain file occupies the name of the folder the tables go into, so that folder cannot be
  // created.
  test::write_text(dir / "csv", "not a folder");
  auto msgs = run_two_plots(dir);
  std::vector<std::string> errors;
  for (const auto& m : msgs)
    if (m.kind == "error") errors.push_back(m.text.substr(0, m.text.find(':')));
  // One error for each plot's table and one for the batch table. The text reports beside them are
  // still written and the run still closes with its usual message.
  EXPECT_EQ(errors, (std::vector<std::string>{"Lỗi xuất file CSV chi tiết", "Lỗi xuất file CSV chi tiết",
                                              "Lỗi xuất CSV tổng hợp"}));
  EXPECT_TRUE(fs::exists(dir / "BAO_CAO_PHAN_LUONG_Lô_1.txt"));
  EXPECT_TRUE(fs::exists(dir / "BAO_CAO_TONG_HOP_PHAN_LUONG_DuAn_2025-03-05-140709.txt"));
  EXPECT_EQ(msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));
}

TEST(PlantingReports, ACsvFolderThatCannotBeMadeFailsOnlyTheTables) {
  // A project folder whose path leaves no room for "/csv" within the
  // system's path limit: nothing can be made in it, whoever runs the test.
  test::TempDir dir;
  const std::size_t limit = 4095;  // PATH_MAX less its terminating zero
  std::string project = path_to_utf8(dir.path());
  // Lengthens the path piece by piece, each at most 200 letters because file systems commonly
  // limit one name to 255 bytes. From 4000 bytes, for example, room is 4092 - 4000 - 1 = 91, and
  // the slash with 91 letters brings the path to 4092. Adding "/csv" then makes 4096, one past the
  // limit.
  while (project.size() + 1 < limit - 3) {
    const std::size_t room = limit - 3 - project.size() - 1;
    project += "/" + std::string(std::min<std::size_t>(room, 200), 'd');
  }
  ASSERT_TRUE(fs::create_directories(project)) << project.size();
  std::error_code ec;
  // Checks the premise before the run: the project folder exists but "csv" cannot be made in it.
  // The overload with an error code returns false on failure where the other would throw.
  ASSERT_FALSE(fs::create_directory(project + "/csv", ec));
  test::ScriptedWindow w;
  w.text_answers = {"4326", "V1"};
  w.planting_answers = {PlantingRowParams{}};
  auto req = two_plot_request(dir);
  req.output_folder = project;
  worker_build_3d(w, req);
  std::vector<std::string> errors;
  std::string csv_error;
  for (const auto& m : w.log_queue.take_all())
    if (m.kind == "error") {
      errors.push_back(m.text.substr(0, m.text.find(':')));
      if (m.text.starts_with("Lỗi xuất file CSV chi tiết")) csv_error = m.text;
    }
  // Both plots are planted and reported on; the drawings then cannot be
  // saved there either, which ends the run as any failure to save does.
  EXPECT_EQ(errors, (std::vector<std::string>{"Lỗi xuất file TXT", "Lỗi xuất file CSV chi tiết", "Lỗi xuất file TXT",
                                              "Lỗi xuất file CSV chi tiết", "Lỗi xuất báo cáo tổng hợp",
                                              "Lỗi xuất CSV tổng hợp", "Lỗi luồng phụ"}));
  EXPECT_NE(csv_error.find(": Không tạo được thư mục \"csv\" trong thư mục dự án: "), std::string::npos) << csv_error;
}

TEST(PlantingReports, ACsvLinkIsNeverWrittenThrough) {
  // A "csv" link to a folder outside the project, and one that points
  // nowhere: the tables are refused with the folder named, nothing lands
  // behind the link, the text reports and the rest of the run go on.
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling);
    // Fresh folders for each pass, so that the link and reports of the first cannot affect the
    // second.
    test::TempDir dir, outside;
    const fs::path& project = dir.path();
    // The dangling target lies inside the outside folder and is never created. If the run made it
    // by following the link, the check for an empty outside folder would catch that too.
    fs::create_directory_symlink(dangling ? outside / "gone" : outside.path(), project / "csv");
    auto msgs = run_two_plots(dir);
    std::vector<std::string> errors;
    for (const auto& m : msgs)
      if (m.kind == "error") errors.push_back(m.text);
    // Two plot tables and the batch table. The test must stop here on another count, since
    // errors[0] and errors[2] are read below.
    ASSERT_EQ(errors.size(), 3u);
    // The message has to name the link's own path in the project, not its target, as the link is
    // what the user is asked to remove or rename.
    const std::string why = ": Thư mục \"csv\" trong thư mục dự án là một liên kết (symbolic link) nên không ghi "
                            "bảng CSV vào đó: " + path_to_utf8(project / "csv") +
                            ". Hãy xóa hoặc đổi tên liên kết này rồi chạy lại; chương trình sẽ tự tạo thư mục csv.";
    EXPECT_EQ(errors[0], "Lỗi xuất file CSV chi tiết" + why);
    EXPECT_EQ(errors[2], "Lỗi xuất CSV tổng hợp" + why);
    EXPECT_TRUE(fs::is_empty(outside.path()));
    // The link must survive the run: it is neither replaced by a real folder nor deleted.
    EXPECT_TRUE(fs::is_symlink(project / "csv"));
    EXPECT_TRUE(fs::exists(project / "BAO_CAO_PHAN_LUONG_Lô_1.txt"));
    EXPECT_EQ(msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));
  }
}

}  // namespace
}  // namespace lw

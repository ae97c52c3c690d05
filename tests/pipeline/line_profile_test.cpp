// The line profile: its figures and report bytes, and whole "line" runs in
// EPSG:4326 (frame = degree differences from the line's first vertex (0, 0)).
#include "pipeline/line_profile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "common/files.h"
#include "drawing/line_sampling.h"
#include "pipeline/worker.h"
#include "support/dxf_polylines.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

// Compares the report byte for byte, padding included. 99.125 and 0.875 are exact in binary, so
// two decimals meet a true tie, which goes to the even digit: 99.12 and 0.88. The end-to-end
// difference is 99.125 - 100 = -0.875 but is printed without its sign. The slope is the height
// range over the plan length: (100.5 - 99.125) / 2.1 = 65.48 %.
TEST(LineReport, BytesOfASmallProfile) {
  const XYZList pts = {{0, 0, 100}, {1.05, 0, 100.5}, {2.1, 0, 99.125}, {123456789012.0, -3.456, -0.004}};
  // Only the first three points belong to this profile. The fourth is kept for the wide-value
  // check further down.
  const ProfileFigures f = profile_figures({pts[0], pts[1], pts[2]});
  const std::string got = line_report_text("Tuyến 1", "05/03/2025 14:07:09", {pts[0], pts[1], pts[2]}, f, "\n");
  const std::string want =
      "--- BÁO CÁO CHI TIẾT TUYẾN 3D: Tuyến 1 ---\n"
      "Ngày thực hiện: 05/03/2025 14:07:09\n"
      "\n"
      "I. THÔNG SỐ TỔNG QUÁT:\n"
      "- Chiều dài thực tế (3D): 2.89 m\n"
      "- Cao độ lớn nhất: 100.50 m\n"
      "- Cao độ nhỏ nhất: 99.12 m\n"
      "- Chênh cao đầu cuối: 0.88 m\n"
      "- Độ dốc trung bình: 65.48 %\n"
      "\n"
      "II. DỮ LIỆU CAO ĐỘ CHI TIẾT DỌC TUYẾN:\n"
      "STT   | Khoảng cách (m)    | X (m)        | Y (m)        | Z (m)     \n"
      "----------------------------------------------------------------------\n"
      "0     | 0.00               | 0.00         | 0.00         | 100.00    \n"
      "1     | 1.05               | 1.05         | 0.00         | 100.50    \n"
      "2     | 2.10               | 2.10         | 0.00         | 99.12     ";
  EXPECT_EQ(got, want);
  // 3-D length: 1.05 and 2.1 m with rises of 0.5 and 1.375 m.
  EXPECT_NEAR(f.length_3d, std::hypot(1.05, 0.5) + std::hypot(1.05, 1.375), 1e-12);

  // Values wider than their field widen it; negative zero keeps its sign as
  // the fixed format writes it; the CR LF line end goes between lines only.
  const XYZList wide = {{0, 0, 0}, pts[3]};
  // The distance, 15 characters, still fits its 18-wide field, but the same figure as X overflows
  // a field of 12 and pushes the rest of the row to the right.
  const std::string w = line_report_text("W", "x", wide, profile_figures(wide), "\r\n");
  EXPECT_NE(w.find("\r\n1     | 123456789012.00    | 123456789012.00 | -3.46        | -0.00     "), std::string::npos);
  // The last row keeps the padding of its Z field, five blanks after -0.00, with no line end
  // behind it.
  EXPECT_EQ(w.substr(w.size() - 5), "     ");
  // Starts the search past the line break that opens the last row; any further newline would be a
  // trailing one.
  EXPECT_EQ(w.find('\n', w.find("\r\n1 ") + 2), std::string::npos);
}

TEST(LineReport, FiguresOfATentProfile) {
  // Up from 100 m to 110 m and back down over 200 m of plan length.
  XYZList pts;
  // Gives 201 points: 100 m at i = 0, 110 m at i = 100 and 100 m again at i = 200.
  for (int i = 0; i <= 200; ++i) pts.push_back({static_cast<double>(i), 0, 110.0 - 0.1 * std::abs(i - 100)});
  const ProfileFigures f = profile_figures(pts);
  EXPECT_NEAR(f.length_2d, 200.0, 1e-9);
  // Each side of the tent covers 100 m of plan and 10 m of height.
  EXPECT_NEAR(f.length_3d, 2 * std::hypot(100.0, 10.0), 1e-9);
  EXPECT_EQ(f.z_max, 110.0);
  EXPECT_EQ(f.z_min, 100.0);
  // Both ends have the same height, so this is exactly zero although the line climbs 10 m on its
  // way.
  EXPECT_EQ(f.rise, 0.0);
  // Range over plan length, 10 / 200. It is neither the 10 % of each side nor the 0 % between the
  // two ends.
  EXPECT_NEAR(f.slope_percent, 5.0, 1e-12);
  EXPECT_EQ(f.distances.size(), 201u);
  // A level profile: 3-D length = plan length.
  const ProfileFigures level = profile_figures({{0, 0, 5}, {3, 4, 5}, {6, 8, 5}});
  EXPECT_DOUBLE_EQ(level.length_3d, level.length_2d);
  EXPECT_DOUBLE_EQ(level.length_2d, 10.0);
}

// What a run leaves behind, copied out so that it outlives the temporary folder and the window. An
// empty report or empty lines mean that the run did not write that file.
struct LineRun {
  std::vector<QueueMessage> msgs;
  std::vector<test::ScriptedWindow::Call> calls;
  std::vector<ProfileChart> charts;
  std::vector<std::string> files;
  std::string report;
  std::vector<test::DxfPolyline> lines;
};

// Runs one "line" job over a ground grid with a sample at each whole degree from x0 to x1 and y0
// to y1, ends included; the defaults give 21 x 21 = 441 samples. An empty ground function leaves
// the request without samples.
LineRun run_line(const KmlFeature& line, const std::function<double(double, double)>& ground,
                 double x0 = -5, double x1 = 15, double y0 = -5, double y1 = 15, const std::string& epsg = "4326") {
  test::TempDir dir;
  test::ScriptedWindow w;
  w.text_answers = {epsg, "V1"};
  // Stands in for real drawing: the fixed bytes are looked for again in the PNG file below. The
  // hex escape ends at the P, which is no hex digit.
  w.chart_renderer = [](const ProfileChart&) { return std::string("\x89PNG-bytes"); };
  auto req = test::make_request("line", {line}, path_to_utf8(dir.path()));
  if (ground)
    for (double x = x0; x <= x1; x += 1.0)
      for (double y = y0; y <= y1; y += 1.0) {
        req.lons.push_back(x);
        req.lats.push_back(y);
        req.alts.push_back(ground(x, y));
      }
  worker_build_3d(w, req);
  LineRun r;
  r.msgs = w.log_queue.take_all();
  r.calls = w.calls;
  r.charts = w.charts;
  for (const auto& e : fs::directory_iterator(dir.path())) r.files.push_back(path_to_utf8(e.path().filename()));
  // Directory iteration has no set order. Sorting by bytes puts digits first, then capitals, then
  // the underscore, and the expected lists follow that.
  std::sort(r.files.begin(), r.files.end());
  // A failed run writes no files, so each one is read only if it is there.
  if (fs::exists(dir / "_LINE_REPORT_DuAn.txt")) r.report = test::read_text(dir / "_LINE_REPORT_DuAn.txt");
  if (fs::exists(dir / "3D_Result_line_DuAn_.dxf")) r.lines = test::read_dxf_polylines(dir / "3D_Result_line_DuAn_.dxf");
  if (fs::exists(dir / "_PROFILE_DuAn.png")) {
    EXPECT_EQ(test::read_text(dir / "_PROFILE_DuAn.png"), "\x89PNG-bytes");
  }
  return r;
}

// Splits at each newline and keeps empty pieces. Text that ends in a newline yields one more,
// empty entry, and empty text yields a single empty entry, so a row count also reveals a trailing
// line end.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

// The 10.5 long line is cut into 10 equal steps of 1.05, not into steps of 1 with a short rest,
// which makes 11 samples. The tilted plane makes each expected height easy to work out.
TEST(LineProfileRun, StraightLineOverATiltedPlane) {
  const LineRun r = run_line(test::line_feature("Kênh 1", {{0, 0}, {10.5, 0}}),
                             [](double x, double y) { return 100.0 + 0.2 * x + 0.1 * y; });
  std::vector<std::string> mine;
  for (const auto& m : r.msgs)
    if (m.text.find("trắc dọc") != std::string::npos) mine.push_back(m.kind + "|" + m.text);
  EXPECT_EQ(mine, (std::vector<std::string>{"log|--- Đang lấy mẫu trắc dọc cho 11 điểm ---",
                                            "log|--- Đã hoàn thành trích xuất trắc dọc tuyến ---"}));
  EXPECT_EQ(r.msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));
  EXPECT_EQ(r.files, (std::vector<std::string>{"2D_Result_line_DuAn_.dxf", "3D_Result_line_DuAn_.dxf",
                                               "THONG_KE_SO_DO_V1_2025-03-05-140709.csv", "_LINE_REPORT_DuAn.txt",
                                               "_PROFILE_DuAn.png"}));
  // Window calls: the two questions, the chart, the profile's box, then the run's box.
  ASSERT_EQ(r.calls.size(), 5u);
  EXPECT_EQ(r.calls[2].what, "profile_chart");
  EXPECT_EQ(r.calls[3].what, "info");
  EXPECT_EQ(r.calls[3].title, "Hoàn thành");
  EXPECT_EQ(r.calls[3].text, "Đã xuất báo cáo và bảng cao độ chi tiết!\nFile: _LINE_REPORT_DuAn.txt");
  EXPECT_EQ(r.calls[4].title, "Thành công");

  ASSERT_EQ(r.charts.size(), 1u);
  const ProfileChart& c = r.charts[0];
  EXPECT_EQ(c.title, "Trắc dọc tuyến: Kênh 1");
  EXPECT_EQ(c.x_label, "Khoảng cách tích lũy (m)");
  EXPECT_EQ(c.y_label, "Cao độ (m)");
  ASSERT_EQ(c.distances.size(), 11u);
  for (int i = 0; i <= 10; ++i) {
    EXPECT_NEAR(c.distances[i], 1.05 * i, 1e-9);
    // Linear interpolation reproduces a plane, so the tolerance can be tight even between grid
    // samples: at x = 1.05 the height is 100 + 0.2 * 1.05 = 100.21.
    EXPECT_NEAR(c.heights[i], 100.0 + 0.2 * (i == 10 ? 10.5 : 1.05 * i), 1e-9);
  }
  // Two below the lowest height of the profile, 100.
  EXPECT_NEAR(c.fill_base, 98.0, 1e-9);

  const auto rows = lines_of(r.report);
  // 13 rows come before the data: title, date, blank, heading, five figures, blank, heading,
  // column names and rule. The samples therefore start at rows[13].
  ASSERT_EQ(rows.size(), 13u + 11u);
  EXPECT_EQ(rows[0], "--- BÁO CÁO CHI TIẾT TUYẾN 3D: Kênh 1 ---");
  EXPECT_EQ(rows[1].rfind("Ngày thực hiện: ", 0), 0u);
  // Only the label and the length of the date row are checked, not the time it shows.
  EXPECT_EQ(rows[1].size(), std::string("Ngày thực hiện: 05/03/2025 14:07:09").size());
  EXPECT_EQ(rows[5], "- Cao độ lớn nhất: 102.10 m");
  EXPECT_EQ(rows[6], "- Cao độ nhỏ nhất: 100.00 m");
  EXPECT_EQ(rows[13], "0     | 0.00               | 0.00         | 0.00         | 100.00    ");
  // The first 26 bytes are the number column, its separator and the distance column.
  EXPECT_EQ(rows[14].substr(0, 26), "1     | 1.05              ");
  EXPECT_EQ(rows.back(), "10    | 10.50              | 10.50        | 0.00         | 102.10    ");

  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].layer, "3D-LINE_3D_DuAn");
  ASSERT_EQ(r.lines[0].points.size(), 11u);
  // The drawn line carries the sampled heights: 100 + 0.2 * 10.5 at its end.
  EXPECT_NEAR(r.lines[0].points[10].z, 102.1, 1e-9);
}

TEST(LineProfileRun, ClosedOutlineAndSamplesOutsideTheGround) {
  // A square plot of 10 m sides; the ground covers only its south half
  // (y <= 5 and x <= 10), so samples beyond take the nearest sample's height.
  const LineRun r = run_line(test::polygon_feature("Lô vuông", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}),
                             [](double x, double y) { return 50.0 + x + 10.0 * y; }, 0, 10, 0, 5);
  ASSERT_EQ(r.charts.size(), 1u);
  const ProfileChart& c = r.charts[0];
  // Four sides of 10 steps each, plus the start point met again at the end. With steps of 1 the
  // index equals the distance walked: sample 13 lies 3 up the east side, 18 lies 8 up it, and 27
  // lies 7 along the north side, at (3, 10).
  ASSERT_EQ(c.distances.size(), 41u);
  EXPECT_DOUBLE_EQ(c.distances.back(), 40.0);
  EXPECT_EQ(c.heights.front(), c.heights.back());
  // (10, 3) inside: linear; (10, 8) outside: the sample at (10, 5); (3, 10)
  // outside: the sample at (3, 5).
  EXPECT_NEAR(c.heights[13], 50.0 + 10 + 30, 1e-9);
  // Outside the ground the height is taken from one sample unchanged, so no interpolation
  // tolerance is needed.
  EXPECT_DOUBLE_EQ(c.heights[18], 50.0 + 10 + 50);
  EXPECT_DOUBLE_EQ(c.heights[27], 50.0 + 3 + 50);
  EXPECT_EQ(lines_of(r.report).back().substr(0, 26), "40    | 40.00             ");
}

// Each bad input must end in an "error" message as the last one, with no file, no chart and no
// info box left from a run that got halfway.
TEST(LineProfileRun, FailuresEndTheRunWithoutFiles) {
  struct Case {
    const char* what;
    KmlFeature line;
    bool ground;
    std::string error_prefix;
  };
  const Case cases[] = {
      {"no ground samples", test::line_feature("T", {{0, 0}, {10, 0}}), false, "Lỗi nội suy cao độ: "},
      {"a point", test::point_feature("P", 0, 0), true, "Lỗi luồng phụ: "},
      {"a line of no length", test::line_feature("Tuyến rỗng", {{0, 0}, {0, 0}, {0, 0}}), true,
       "Lỗi luồng phụ: tuyến \"Tuyến rỗng\" có chiều dài mặt bằng bằng 0"},
  };
  for (const auto& c : cases) {
    // Adds the case name to any failure message from the loop body.
    SCOPED_TRACE(c.what);
    // The lambda is wrapped explicitly because a lambda and nullptr have no common type for the
    // conditional operator.
    const LineRun r = run_line(c.line, c.ground ? std::function<double(double, double)>([](double, double) { return 1.0; })
                                                : nullptr);
    ASSERT_FALSE(r.msgs.empty());
    EXPECT_EQ(r.msgs.back().kind, "error");
    // rfind with position 0 tests for a prefix, so whatever detail follows it is left open.
    EXPECT_EQ(r.msgs.back().text.rfind(c.error_prefix, 0), 0u) << r.msgs.back().text;
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(r.charts.empty());
    for (const auto& call : r.calls) EXPECT_NE(call.what, "info");
  }
}

TEST(LineProfileRun, LineTooLongToSampleIsRefusedAtOnce) {
  // One vertex at the pole in EPSG:3857 makes a line of about 242 000 km.
  const auto t0 = std::chrono::steady_clock::now();
  // The first leg is only about 1 km; the second runs to the pole, where the Mercator northing
  // grows without bound. The ground is just 3 x 3 samples, so the time measured here is not spent
  // on building the request.
  const LineRun r = run_line(test::line_feature("Cực", {{105.0, 20.0}, {105.01, 20.0}, {105.01, 90.0}}),
                             [](double, double) { return 1.0; }, 104, 106, 19, 21, "3857");
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 1.0);
  ASSERT_FALSE(r.msgs.empty());
  EXPECT_EQ(r.msgs.back().kind, "error");
  // Pins only the first two digits of the length.
  EXPECT_TRUE(r.msgs.back().text.starts_with("Lỗi luồng phụ: tuyến \"Cực\" dài 24")) << r.msgs.back().text;
  EXPECT_NE(r.msgs.back().text.find(" km trong hệ tọa độ đã chọn, vượt giới hạn 1000 km"), std::string::npos)
      << r.msgs.back().text;
  EXPECT_TRUE(r.files.empty());
  EXPECT_TRUE(r.charts.empty());
  // Sample counts: a vertex per metre and each vertex, none for a line whose
  // length overflows.
  EXPECT_EQ(line_sample_count({{0, 0}, {10.5, 0}, {10.5, 0}}), 10 + 1 + 1);
  // The two ends are 3.4e308 apart, more than a double can hold, so the length and with it the
  // count become infinite.
  EXPECT_EQ(line_sample_count({{-1.7e308, 0}, {1.7e308, 0}}), INFINITY);
  // The accepted and the refused length differ by a single metre, which fixes the limit between
  // them.
  EXPECT_NO_THROW(check_line_samples({{0, 0}, {999'999, 0}}, "T"));
  EXPECT_THROW(check_line_samples({{0, 0}, {1'000'000, 0}}, "T"), std::runtime_error);
}

}  // namespace
}  // namespace lw

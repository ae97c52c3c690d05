// Whole build runs, headless, with scripted answers.
#include <cstdlib>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "pipeline/worker.h"
#include "common/files.h"
#include "site_input/kml_reader.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

const std::vector<std::string> kModes = {"contour", "auto_route", "3dRoad", "line", "generate_straight_rows"};
const std::string kCsv = "THONG_KE_SO_DO_BAN_1_2025-03-05-140709.csv";

// The surface modes ask their questions before the features: here no mesh,
// the interval 5 and no terrace options, over ground samples on a tilted
// plane covering the small plan site. Returns the number of questions.
void add_plane_samples(BuildRequest& req) {
  for (int i = 0; i <= 16; ++i)
    for (int j = 0; j <= 9; ++j) {
      req.lons.push_back(i * 5.0);
      req.lats.push_back(j * 5.0 - 5.0);
      req.alts.push_back(100.0 + 0.5 * i + 0.25 * j);
    }
}

// The planting mode gets the planting dialog's defaults.
std::size_t script_surface_questions(const std::string& mode, BuildRequest& req, test::ScriptedWindow& w) {
  if (mode == "generate_straight_rows") {
    w.planting_answers.push_back(PlantingRowParams{});  // the dialog's defaults
    return 1;
  }
  if (mode != "contour" && mode != "auto_route") return 0;
  add_plane_samples(req);
  w.text_answers.push_back("5");
  const std::size_t yes_no = mode == "contour" ? 3 : 1;
  for (std::size_t k = 0; k < yes_no; ++k) w.yes_no_answers.push_back(false);
  if (mode == "auto_route") {
    w.route_point_answers.push_back({});  // the picking window closed without points
    return yes_no + 2;
  }
  return yes_no + 1;
}

// "3dRoad" and "line" over the same ground: the road dialog answered with
// its defaults, the chart drawn by a stand-in. Returns the number of window
// calls the mode adds and the files it writes.
std::pair<std::size_t, std::vector<std::string>> script_road_and_line(const std::string& mode, BuildRequest& req,
                                                                       test::ScriptedWindow& w) {
  if (mode == "3dRoad") {
    add_plane_samples(req);
    w.road_answers.push_back(RoadParams{});
    return {1, {}};
  }
  if (mode == "line") {
    add_plane_samples(req);
    w.chart_renderer = [](const ProfileChart&) { return std::string("chart"); };
    return {2, {"_LINE_REPORT_DuAn.txt", "_PROFILE_DuAn.png"}};
  }
  return {0, {}};
}

std::vector<std::string> file_names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(path_to_utf8(e.path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RunModesTest, EveryModeWritesBothDrawingsAndTheTable) {
  for (const std::string& mode : kModes) {
    SCOPED_TRACE(mode);
    test::TempDir dir;
    test::ScriptedWindow w;
    w.text_answers = {"4326", "Bản 1"};
    auto req = test::make_request(mode, test::plan_site(), path_to_utf8(dir.path()));
    std::size_t questions = script_surface_questions(mode, req, w);
    const auto [mode_calls, mode_files] = script_road_and_line(mode, req, w);
    questions += mode_calls;
    worker_build_3d(w, req);

    const std::string d3 = "3D_Result_" + mode + "_DuAn_.dxf", d2 = "2D_Result_" + mode + "_DuAn_.dxf";
    // The contour and planting runs also write their KML (the source KML
    // named in the request does not exist: no merged copy).
    const bool kml = mode == "contour" || mode == "generate_straight_rows";
    std::vector<std::string> expected = {d2, d3, kCsv};
    expected.insert(expected.end(), mode_files.begin(), mode_files.end());
    if (mode == "generate_straight_rows") expected.insert(expected.end(), {"BAO_CAO_PHAN_LUONG_Lô_A.txt", "csv"});
    if (kml) expected.push_back("LOAMWRIGHT_3D_KML_DuAn.kml");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(file_names(dir.path()), expected);
    EXPECT_EQ(test::read_text(dir / d2).substr(0, 9), "  0\nSECTI");

    auto msgs = w.log_queue.take_all();
    ASSERT_GE(msgs.size(), 2u);
    for (const auto& m : msgs) EXPECT_NE(m.kind, "error") << m.text;
    const QueueMessage csv{"log", "--- ĐÃ XUẤT BÁO CÁO PHÂN NHÓM: " + kCsv + " ---"};
    EXPECT_NE(std::find(msgs.begin(), msgs.end(), csv), msgs.end());
    const QueueMessage kml_done{"log", "--- XUẤT KML THÀNH CÔNG: LOAMWRIGHT_3D_KML_DuAn.kml ---"};
    EXPECT_EQ(msgs[msgs.size() - 2], kml ? kml_done : csv);
    EXPECT_EQ(msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));
    ASSERT_EQ(w.calls.size(), 3u + questions);
    EXPECT_EQ(w.calls[0].title, "Hệ tọa độ");
    EXPECT_EQ(w.calls[1].title, "Phiên bản");
    EXPECT_EQ(w.calls.back().what, "info");
    EXPECT_EQ(w.calls.back().title, "Thành công");
    EXPECT_EQ(w.calls.back().text, "Đã xuất file báo cáo và 3D hoàn chỉnh!\nFile: " + d3);
    EXPECT_EQ(w.rows.size(), 6u);
  }
}

TEST(RunModesTest, MessagesOfANormalEnd) {
  test::TempDir dir;
  test::ScriptedWindow w;
  w.text_answers = {"3405", "V1"};
  w.road_answers = {std::nullopt};  // the road declined: no message of its own
  worker_build_3d(w, test::make_request("3dRoad", {test::line_feature("T", {{105.3, 20.8}, {105.301, 20.8}})},
                                        path_to_utf8(dir.path())));
  std::vector<std::string> got;
  for (const auto& m : w.log_queue.take_all()) got.push_back(m.kind + "|" + m.text);
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[0], "log|Sử dụng mã EPSG: 3405");
  EXPECT_EQ(got[1].rfind("log|--- CHẾ ĐỘ TỰ ĐỘNG: Lấy điểm góc sơ đồ (Min X: ", 0), 0u);
  const std::vector<std::string> rest = {
      "log|Đang vẽ sơ đồ 2D dựa trên các hình đã vẽ trong kml: (Phun tên lô/ diện tích + vẽ vòng tròn Kỹ thuật)...",
      "log|Tiền tố phiên bản: V1",
      "log|Vẽ xong ranh (đã bọc block) cho: T",
      "log|Đang vẽ biểu tượng hướng tại gốc tọa độ...",
      "log|Vẽ 2D xong layer V1",
      "log|--- ĐÃ XUẤT BÁO CÁO PHÂN NHÓM: THONG_KE_SO_DO_V1_2025-03-05-140709.csv ---",
      "done|--- ĐÃ HOÀN THÀNH TÁC VỤ ---",
  };
  EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()), rest);
  // 0.001 degree of longitude at 20.8 N is about 104.1 m.
  ASSERT_EQ(w.rows.size(), 1u);
  EXPECT_NEAR(std::stod(w.rows[0].thongso), 104.1, 0.3);
  EXPECT_EQ(w.rows[0].thongso.substr(w.rows[0].thongso.size() - 2), " m");
}

TEST(RunModesTest, OuterFailuresEndWithTheirErrorAlone) {
  {
    // The folder is gone when the drawings are saved.
    test::TempDir dir;
    test::ScriptedWindow w;
    w.text_answers = {"4326", "V1"};
    auto req = test::make_request("contour", test::plan_site(), path_to_utf8(dir / "gone"));
    script_surface_questions("contour", req, w);
    worker_build_3d(w, req);
    auto msgs = w.log_queue.take_all();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.back().kind, "error");
    EXPECT_EQ(msgs.back().text.rfind("Lỗi luồng phụ: ", 0), 0u);
    for (const auto& c : w.calls) EXPECT_NE(c.what, "info");
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
  {
    // A site the coordinate system cannot hold: no drawing, a clear message.
    test::TempDir dir;
    test::ScriptedWindow w;
    w.text_answers = {"3405", "V1"};
    worker_build_3d(w, test::make_request("line", {test::line_feature("T", {{105.3, 20.8}, {105.3, 95.0}})},
                                          path_to_utf8(dir.path())));
    auto msgs = w.log_queue.take_all();
    // The area-of-use warning comes first: the site lies outside VN-2000's area.
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_NE(msgs[1].text.find("nằm ngoài vùng sử dụng của hệ tọa độ EPSG:3405"), std::string::npos);
    EXPECT_EQ(msgs[2].kind, "error");
    EXPECT_NE(msgs[2].text.find("Hệ tọa độ không phù hợp với khu đất"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

TEST(RunModesTest, SavingReplacesFilesOfTheSameName) {
  test::TempDir dir;
  test::write_text(dir / "2D_Result_3dRoad_DuAn_.dxf", "old");
  test::ScriptedWindow w;
  w.text_answers = {"4326", "Bản 1"};
  w.road_answers = {std::nullopt};
  worker_build_3d(w, test::make_request("3dRoad", test::plan_site(), path_to_utf8(dir.path())));
  EXPECT_NE(test::read_text(dir / "2D_Result_3dRoad_DuAn_.dxf"), "old");
  EXPECT_EQ(file_names(dir.path()).size(), 3u);
}

TEST(RunModesTest, OverlappingRunsKeepTheirOwnFrames) {
  auto run_rows = [](const std::string& epsg, const fs::path& dir) {
    test::ScriptedWindow w;
    w.text_answers = {epsg, "Bản 1"};
    worker_build_3d(w, test::make_request("line", test::real_site(12), path_to_utf8(dir)));
    return w.rows;
  };
  test::TempDir a, b;
  const auto alone_metric = run_rows("3405", a.path());
  const auto alone_degrees = run_rows("4326", b.path());
  ASSERT_NE(alone_metric, alone_degrees);
  std::vector<std::thread> threads;
  std::vector<std::vector<AreaReportEntry>> got(8);
  std::vector<std::unique_ptr<test::TempDir>> dirs;
  for (int i = 0; i < 8; ++i) dirs.push_back(std::make_unique<test::TempDir>());
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { got[i] = run_rows(i % 2 ? "4326" : "3405", dirs[i]->path()); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], i % 2 ? alone_degrees : alone_metric) << i;
}

struct ScriptedKmlRun {
  std::vector<AreaReportEntry> rows;
  QueueMessage last;
};

// The 24-plot fixture site read from KML, built in "contour" mode in EPSG:3405.
ScriptedKmlRun run_kml_fixture(const fs::path& dir) {
  KmlReadResult site = read_kml_file(path_to_utf8(test::data_path("run/doi_che.kml")));
  EXPECT_FALSE(site.error.has_value());
  test::ScriptedWindow w;
  w.text_answers = {"3405", "Final", "5"};
  w.yes_no_answers = {false, false, false};
  auto req = test::make_request("contour", site.features, path_to_utf8(dir));
  req.kml_path = path_to_utf8(test::data_path("run/doi_che.kml"));
  for (int i = 0; i < 64; ++i) {
    req.lons.push_back(105.2996 + 0.0006 * (i % 8));
    req.lats.push_back(20.7996 + 0.0003 * (i / 8));
    req.alts.push_back(300.0 + 3.0 * (i / 8) + 0.5 * (i % 8));
  }
  worker_build_3d(w, req);
  auto msgs = w.log_queue.take_all();
  return {w.rows, msgs.empty() ? QueueMessage{} : msgs.back()};
}

TEST(RunModesTest, SiteFromKmlFile) {
  test::TempDir dir;
  ScriptedKmlRun r = run_kml_fixture(dir.path());
  // The one feature chosen is the first, the survey mark: a point gets no
  // surface, and the closing message says so instead of reporting success.
  EXPECT_EQ(r.last.kind, "error");
  EXPECT_NE(r.last.text.find("1/1 đối tượng"), std::string::npos) << r.last.text;
  EXPECT_NE(r.last.text.find("\n- Mốc_00 cổng: không dựng được bề mặt 3D"), std::string::npos) << r.last.text;
  ASSERT_EQ(r.rows.size(), 26u);
  // Plots of about 58 x 42 m drawn as 12-gons: a few hundred square metres.
  EXPECT_EQ(r.rows[0].ten, "Lô 1");
  EXPECT_EQ(r.rows[0].note, "đất dốc, trồng chè");
  const double a = std::stod(r.rows[0].thongso);
  EXPECT_GT(a, 1500.0);
  EXPECT_LT(a, 2300.0);
  EXPECT_EQ(r.rows[24].ten, "Đường nội bộ");
  EXPECT_EQ(r.rows[25].note, "[Sửa lỗi hở] =1+1");
  EXPECT_TRUE(fs::exists(dir / "2D_Result_contour_DuAn_.dxf"));
  std::string table = test::read_text(dir / "THONG_KE_SO_DO_FINAL_2025-03-05-140709.csv");
  EXPECT_NE(table.find("--- TÊN SƠ ĐỒ: doi_che ---\n"), std::string::npos);
  EXPECT_NE(table.find("1,,Lô 1,"), std::string::npos);
  EXPECT_NE(table.find(",\"đất dốc, trồng chè\"\r\n"), std::string::npos);
}

// The text with the local times it holds ("18/12/2026 06:06:30") blanked:
// builds a second apart write different times.
std::string without_clock(const std::string& text) {
  static const std::regex clock(R"(\d\d/\d\d/\d{4} \d\d:\d\d(:\d\d)?)");
  return std::regex_replace(text, clock, "<time>");
}

// Three whole builds of one site into one folder at the same time: each
// ends as a lone build does, and the folder then holds the files a lone
// build writes, each whole (files of one name are replaced whole, or kept
// beside under a new name where the build never overwrites).
TEST(RunModesTest, ThreeOverlappingBuildsIntoOneFolder) {
  test::TempDir alone_dir, shared;
  const ScriptedKmlRun alone = run_kml_fixture(alone_dir.path());
  ASSERT_NE(alone.last.text.find("Mốc_00 cổng"), std::string::npos);  // its closing message
  std::vector<ScriptedKmlRun> runs(3);
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&, i] { runs[i] = run_kml_fixture(shared.path()); });
  for (auto& t : threads) t.join();
  for (const ScriptedKmlRun& r : runs) {
    EXPECT_EQ(r.last, alone.last);
    EXPECT_EQ(r.rows, alone.rows);
  }
  const std::vector<std::string> lone_files = file_names(alone_dir.path());
  ASSERT_FALSE(lone_files.empty());
  for (const std::string& name : file_names(shared.path())) {
    // Every file is one a lone build writes, or a copy of one kept beside it
    // under a new name: same stem, same extension, the same bytes.
    std::string twin;
    for (const std::string& lone : lone_files) {
      const auto dot = lone.rfind('.');
      if (name == lone || (name.size() > lone.size() && name.compare(0, dot, lone, 0, dot) == 0 &&
                           name.substr(name.rfind('.')) == lone.substr(dot)))
        twin = lone;
    }
    ASSERT_FALSE(twin.empty()) << "unexpected file " << name;
    EXPECT_EQ(without_clock(test::read_text(shared / name)), without_clock(test::read_text(alone_dir / twin))) << name;
  }
  for (const std::string& lone : lone_files) EXPECT_TRUE(fs::exists(shared / lone)) << lone;
}

// Writes the outputs of whole runs for the independent DXF and CSV check
// (tests/checks/run_outputs_check.py); skipped unless LW_RUN_OUT is set.
TEST(RunOutputsForCheck, WritesEveryMode) {
  const char* out = std::getenv("LW_RUN_OUT");
  if (!out) GTEST_SKIP() << "LW_RUN_OUT not set";
  for (const std::string& mode : kModes) {
    const fs::path dir = path_from_utf8(out) / path_from_utf8(mode);
    fs::create_directories(dir);
    test::ScriptedWindow w;
    w.text_answers = {"4326", "Bản 1"};
    auto req = test::make_request(mode, test::plan_site(), path_to_utf8(dir));
    script_surface_questions(mode, req, w);
    script_road_and_line(mode, req, w);
    worker_build_3d(w, req);
    ASSERT_EQ(w.log_queue.take_all().back().kind, "done");
  }
  const fs::path dir = path_from_utf8(out) / "real";
  fs::create_directories(dir);
  ScriptedKmlRun r = run_kml_fixture(dir);
  ASSERT_NE(r.last.text.find("Mốc_00 cổng"), std::string::npos);  // the point chosen gets no surface
}

}  // namespace
}  // namespace lw

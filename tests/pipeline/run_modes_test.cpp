// Whole build runs, headless, with scripted answers.
#include <cstdlib>
#include <map>
#include <memory>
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

// Files of the run's names already in the folder (another build's) are
// kept; the run's own go beside them, and its messages name what it wrote.
TEST(RunModesTest, SavingKeepsFilesAlreadyThere) {
  test::TempDir dir;
  test::write_text(dir / "2D_Result_3dRoad_DuAn_.dxf", "old");
  test::write_text(dir / "3D_Result_3dRoad_DuAn_.dxf", "old");
  test::write_text(dir / "3D_Result_3dRoad_DuAn__2.dxf", "old");
  test::write_text(dir / kCsv, "old");
  test::ScriptedWindow w;
  w.text_answers = {"4326", "Bản 1"};
  w.road_answers = {std::nullopt};
  worker_build_3d(w, test::make_request("3dRoad", test::plan_site(), path_to_utf8(dir.path())));
  for (const char* old : {"2D_Result_3dRoad_DuAn_.dxf", "3D_Result_3dRoad_DuAn_.dxf", "3D_Result_3dRoad_DuAn__2.dxf"})
    EXPECT_EQ(test::read_text(dir / old), "old") << old;
  EXPECT_EQ(test::read_text(dir / kCsv), "old");
  EXPECT_EQ(test::read_text(dir / "2D_Result_3dRoad_DuAn__2.dxf").substr(0, 9), "  0\nSECTI");
  EXPECT_EQ(test::read_text(dir / "3D_Result_3dRoad_DuAn__3.dxf").substr(0, 9), "  0\nSECTI");
  const std::string csv2 = "THONG_KE_SO_DO_BAN_1_2025-03-05-140709_2.csv";
  EXPECT_NE(test::read_text(dir / csv2).find("--- PHIÊN BẢN: Bản 1 ---"), std::string::npos);
  EXPECT_EQ(file_names(dir.path()).size(), 7u);
  const auto msgs = w.log_queue.take_all();
  EXPECT_NE(std::find(msgs.begin(), msgs.end(), QueueMessage{"log", "--- ĐÃ XUẤT BÁO CÁO PHÂN NHÓM: " + csv2 + " ---"}),
            msgs.end());
  EXPECT_EQ(w.calls.back().text, "Đã xuất file báo cáo và 3D hoàn chỉnh!\nFile: 3D_Result_3dRoad_DuAn__3.dxf");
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

// The text with the local times it holds ("18/12/2026 06:06:30",
// "2026-12-18 06:06:30") blanked: builds a second apart write different
// times.
std::string without_clock(const std::string& text) {
  static const std::regex clock(R"((\d\d/\d\d/\d{4}|\d{4}-\d\d-\d\d) \d\d:\d\d(:\d\d)?)");
  return std::regex_replace(text, clock, "<time>");
}

// One build of the 24-plot fixture site, with values of its own: the
// version prefix (every one cleans to "FINAL", so all share the table's
// name), the contour interval, a lift of every ground height, the row
// spacing and the plant of the planting rows, the bytes of the chart.
struct OwnBuild {
  std::string mode, v_name, interval;
  double lift = 0.0;
  double row_spacing = 1.0;
  std::string plant = "...";
};

std::vector<QueueMessage> run_own_build(const OwnBuild& b, const fs::path& dir) {
  const std::string kml = path_to_utf8(test::data_path("run/doi_che.kml"));
  KmlReadResult site = read_kml_file(kml);
  EXPECT_FALSE(site.error.has_value());
  test::ScriptedWindow w;
  w.text_answers = {"3405", b.v_name};
  auto req = test::make_request(b.mode, site.features, path_to_utf8(dir));
  req.kml_path = kml;
  // The first two plots (feature 0 is the site's marker).
  req.idx = 1;
  req.selected_name = req.features[1].name;
  req.selected_indices = std::vector<int>{1, 2};
  if (b.mode == "generate_straight_rows") {
    PlantingRowParams p;
    p.row_spacing = b.row_spacing;
    p.plant = b.plant;
    w.planting_answers = {p};
  } else {
    for (int i = 0; i < 64; ++i) {
      req.lons.push_back(105.2996 + 0.0006 * (i % 8));
      req.lats.push_back(20.7996 + 0.0003 * (i / 8));
      req.alts.push_back(300.0 + b.lift + 3.0 * (i / 8) + 0.5 * (i % 8));
    }
  }
  if (b.mode == "contour") {
    w.text_answers.push_back(b.interval);
    w.yes_no_answers = {false, false, false};
  }
  if (b.mode == "line") {
    for (std::size_t i = 0; i < req.features.size(); ++i)
      if (req.features[i].name == "Đường nội bộ") req.idx = static_cast<int>(i);
    req.selected_name = req.features[req.idx].name;
    req.selected_indices = std::vector<int>{req.idx};
    w.chart_renderer = [lift = b.lift](const ProfileChart&) { return "chart " + std::to_string(lift); };
  }
  worker_build_3d(w, req);
  return w.log_queue.take_all();
}

// Every file under `dir` (the "csv" subfolder included) by its relative
// name, its times and the random tags of the label blocks ("GRP_L1_5973")
// blanked.
std::map<std::string, std::string> files_under(const fs::path& dir) {
  static const std::regex tag(R"((GRP_[A-Za-z0-9_]*)_[0-9a-f]{4}\b)");
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      out[path_to_utf8(fs::relative(e.path(), dir))] =
          std::regex_replace(without_clock(test::read_text(e.path())), tag, "$1_<tag>");
  return out;
}

// `name` is `lone` or `lone` with "_<number>" before its extension.
bool same_or_numbered(const std::string& name, const std::string& lone) {
  if (name == lone) return true;
  const fs::path n = path_from_utf8(name), l = path_from_utf8(lone);
  if (n.parent_path() != l.parent_path() || n.extension() != l.extension()) return false;
  const std::string ns = path_to_utf8(n.stem()), ls = path_to_utf8(l.stem()) + "_";
  return ns.size() > ls.size() && ns.starts_with(ls) &&
         ns.find_first_not_of("0123456789", ls.size()) == std::string::npos;
}

// Six whole builds of one site into one folder at the same time, two of each
// mode that writes reports, each with values of its own: each ends as it
// does alone, and the folder then holds every file of every build whole,
// under its name or a free one beside it: none was replaced by another's.
TEST(RunModesTest, OverlappingBuildsIntoOneFolderKeepTheirOwnFiles) {
  const std::vector<OwnBuild> builds = {
      {"contour", "Final", "5"},
      {"contour", "final", "4"},
      {"line", "FINAL", "", 0.0},
      {"line", "FinaL", "", 7.0},
      {"generate_straight_rows", "fiNAL", "", 0.0, 1.0, "Chè"},
      {"generate_straight_rows", "finaL", "", 0.0, 0.5, "Cà phê"},
  };
  const int n = static_cast<int>(builds.size());
  std::vector<std::unique_ptr<test::TempDir>> alone;
  for (const OwnBuild& b : builds) {
    alone.push_back(std::make_unique<test::TempDir>());
    const auto msgs = run_own_build(b, alone.back()->path());
    ASSERT_FALSE(msgs.empty());
    ASSERT_EQ(msgs.back().text, "--- ĐÃ HOÀN THÀNH TÁC VỤ ---") << b.v_name;
  }
  test::TempDir shared;
  std::vector<std::vector<QueueMessage>> got(n);
  test::run_at_once(n, [&](int i) { got[i] = run_own_build(builds[i], shared.path()); });
  for (int i = 0; i < n; ++i) {
    ASSERT_FALSE(got[i].empty());
    EXPECT_EQ(got[i].back().text, "--- ĐÃ HOÀN THÀNH TÁC VỤ ---") << builds[i].v_name;
    for (const QueueMessage& m : got[i]) EXPECT_NE(m.kind, "error") << builds[i].v_name << ": " << m.text;
  }

  std::map<std::string, std::string> pool = files_under(shared.path());
  for (int i = 0; i < n; ++i) {
    const std::map<std::string, std::string> own = files_under(alone[i]->path());
    EXPECT_GE(own.size(), 4u);
    for (const auto& [lone, bytes] : own) {
      auto hit = std::find_if(pool.begin(), pool.end(), [&, &lone = lone, &bytes = bytes](const auto& kv) {
        return same_or_numbered(kv.first, lone) && kv.second == bytes;
      });
      if (hit == pool.end()) {
        ADD_FAILURE() << builds[i].v_name << ": " << lone << " is missing or not whole";
        continue;
      }
      pool.erase(hit);
    }
  }
  for (const auto& [name, bytes] : pool) ADD_FAILURE() << "unexpected file " << name;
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

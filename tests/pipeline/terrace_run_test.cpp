// A whole "contour" run with the terrace-line option and adaptive terraces
// over a real hill: one plot of about 33 ha on a GeoTIFF DEM (ASTER, Mongón,
// Peru; EPSG:32717). tests/checks/terrace_run_check.py reads its drawing back.
#include <cstdlib>

#include <gtest/gtest.h>

#include "common/files.h"
#include "pipeline/local_frame.h"
#include "pipeline/mode_phases.h"
#include "pipeline/plan_2d.h"
#include "pipeline/run_context.h"
#include "pipeline/save_drawings.h"
#include "pipeline/worker.h"
#include "site_input/elevation_raster.h"
#include "site_input/elevation_text.h"
#include "site_input/kml_reader.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

// A "contour" request over `features` with the ground samples of a DEM of
// shared/data/real/dem, its outputs into `dir`.
BuildRequest dem_request(const std::string& dem, const std::vector<KmlFeature>& features, const fs::path& dir) {
  const ElevationPoints ep = sample_elevation_raster(path_to_utf8(test::shared_data_path("real/dem/" + dem)),
                                                     features, [](const std::string&) {});
  EXPECT_FALSE(ep.failed) << ep.error;
  auto req = test::make_request("contour", features, path_to_utf8(dir));
  req.lons = ep.lons;
  req.lats = ep.lats;
  req.alts = ep.alts;
  return req;
}

// Runs the build; it must post no error and end with the completion
// message. Returns everything it posted.
std::vector<QueueMessage> run_to_success(test::ScriptedWindow& w, const BuildRequest& req) {
  worker_build_3d(w, req);
  auto msgs = w.log_queue.take_all();
  for (const auto& m : msgs) EXPECT_NE(m.kind, "error") << m.text;
  if (!msgs.empty()) EXPECT_EQ(msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));
  return msgs;
}

// How many floors the run drew.
int floors_drawn(const std::vector<QueueMessage>& msgs) {
  int floors = 0;
  for (const auto& m : msgs) floors += m.text.find(" : Đang vẽ tầng ") != std::string::npos;
  return floors;
}

// The folder named by the environment variable `env` (made), else `tmp`.
fs::path out_dir(const char* env, const test::TempDir& tmp) {
  const char* out = std::getenv(env);
  const fs::path dir = out ? path_from_utf8(out) : tmp.path();
  fs::create_directories(dir);
  return dir;
}

TEST(TerraceRun, AdaptiveTerracesOnAHillFromGeoTiff) {
  test::TempDir tmp;
  const fs::path dir = out_dir("LW_TERRACE_OUT", tmp);
  const auto req = dem_request("mongon_peru_utm17s_float32.tif",
                               {test::polygon_feature("Lô Đồi 1/2", {{-78.3003, -9.6281}, {-78.2958, -9.6282},
                                                                    {-78.2956, -9.6235}, {-78.2968, -9.6219},
                                                                    {-78.3003, -9.6222}})},
                               dir);
  test::ScriptedWindow w;
  w.text_answers = {"32717", "V1", "5"};
  w.yes_no_answers = {false, true, true};  // no mesh; terrace lines; adaptive terraces
  w.contour_answers = {ContourParams{5.0, 0.7}};
  w.terrace_answers = {TerraceParams{}};
  const auto msgs = run_to_success(w, req);
  ASSERT_FALSE(msgs.empty());
  // The contour dialog is prefilled with the interval and 0.7.
  bool asked = false;
  for (const auto& c : w.calls)
    if (c.what == "contour_params") {
      asked = true;
      EXPECT_EQ(c.title, "5.0");
      EXPECT_EQ(c.text, "0.7");
    }
  EXPECT_TRUE(asked);
  const std::string info = "_wb-3.0-ws-3.0-A-60.0-ZO-3.0";
  EXPECT_TRUE(fs::exists(dir / ("3D_Result_contour_DuAn_" + info + ".dxf")));
  EXPECT_TRUE(fs::exists(dir / ("2D_Result_contour_DuAn_" + info + ".dxf")));
  // The name's slash is kept out of the path: the report lands in the folder.
  const fs::path report = dir / path_from_utf8("REPORT_ADAPTIVE_contour_Lô Đồi 1_2_" + info + ".txt");
  ASSERT_TRUE(fs::exists(report));
  const std::string text = test::read_text(report);
  EXPECT_NE(text.find(">>> PHÂN KHU [00] <<<"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / path_from_utf8("REPORT_TERRACE_LINE_contour_Lô Đồi 1_2_ti-5.0-r-0.7.txt")));
  EXPECT_GT(floors_drawn(msgs), 10);
  // A rejected inner edge shows its length mismatch as a percentage: above
  // 20 %, the share that rejects it.
  const std::string mismatch = ":Lỗi tìm mép trong :lệch mép trong và mép ngoài : ";
  int shares = 0;
  for (const auto& m : msgs) {
    const auto at = m.text.find(mismatch);
    if (at == std::string::npos) continue;
    EXPECT_EQ(m.kind, "status");
    EXPECT_GT(std::stod(m.text.substr(at + mismatch.size())), 20.0) << m.text;
    ++shares;
  }
  EXPECT_GT(shares, 0);
}

// The coffee plot of a six-plot farm, its heights the elevation service's
// text file of its Step 1 grid (30 m): folding a small piece into a zone and
// closing the seam leaves that zone's ring crossing itself, which the
// partition's next union refused, so the plot got no terraces at all.
// tests/checks/terrace_benches_check.py reads the drawing back
// (LW_CA_PHE_OUT).
TEST(TerraceRun, PlotFromTheElevationTextFileCutsItsTerraces) {
  test::TempDir tmp;
  const fs::path dir = out_dir("LW_CA_PHE_OUT", tmp);
  const KmlReadResult site =
      read_kml_file(path_to_utf8(test::shared_data_path("cases/ca_phe/trang_trai_gabon.kml")));
  const std::string name = "Lô Cà phê Đồi Thông";
  int idx = -1;
  for (std::size_t k = 0; k < site.features.size(); ++k)
    if (site.features[k].name == name && site.features[k].kind == GeomKind::Polygon) idx = static_cast<int>(k);
  ASSERT_GE(idx, 0);
  const ElevationPoints ep = read_elevation_text(
      path_to_utf8(test::shared_data_path("cases/ca_phe/cao_do_ca_phe.txt")), [](const std::string&) {});
  ASSERT_FALSE(ep.failed) << ep.error;
  auto req = test::make_request("contour", site.features, path_to_utf8(dir));
  req.idx = idx;
  req.selected_indices = std::vector<int>{idx};
  req.selected_name = name;
  req.lons = ep.lons;
  req.lats = ep.lats;
  req.alts = ep.alts;
  test::ScriptedWindow w;
  w.text_answers = {"32632", "V1", "2"};
  w.yes_no_answers = {false, false, true};  // no mesh, no terrace lines, adaptive terraces
  w.terrace_answers = {TerraceParams{}};
  const auto msgs = run_to_success(w, req);
  ASSERT_FALSE(msgs.empty());
  const std::string info = "_wb-3.0-ws-3.0-A-60.0-ZO-3.0";
  const fs::path report = dir / path_from_utf8("REPORT_ADAPTIVE_contour_" + name + "_" + info + ".txt");
  ASSERT_TRUE(fs::exists(report));
  const std::string text = test::read_text(report);
  int zones = 0;
  for (std::size_t at = text.find(">>> PHÂN KHU ["); at != std::string::npos; at = text.find(">>> PHÂN KHU [", at + 1))
    ++zones;
  EXPECT_GE(zones, 5);
  EXPECT_GT(floors_drawn(msgs), 20);
  EXPECT_TRUE(fs::exists(dir / ("3D_Result_contour_DuAn_" + info + ".dxf")));
}

TEST(TerraceRun, FeaturesWhoseNamesCleanAlikeKeepTheirOwnRecordsAndReports) {
  test::TempDir tmp;
  std::vector<KmlFeature> features = {
      test::polygon_feature("Lô 3/1", {{-78.2955, -9.6280}, {-78.2941, -9.6280}, {-78.2941, -9.6250}, {-78.2954, -9.6250}}),
      test::polygon_feature("Lô 3:1", {{-78.2954, -9.6250}, {-78.2941, -9.6250}, {-78.2941, -9.6219}, {-78.2953, -9.6219}}),
  };
  const ElevationPoints ep = sample_elevation_raster(
      path_to_utf8(test::shared_data_path("real/dem/mongon_peru_utm17s_float32.tif")), features,
      [](const std::string&) {});
  ASSERT_FALSE(ep.failed) << ep.error;
  auto req = test::make_request("contour", features, path_to_utf8(tmp.path()));
  req.selected_indices = std::vector<int>{0, 1};
  req.lons = ep.lons;
  req.lats = ep.lats;
  req.alts = ep.alts;
  test::ScriptedWindow w;
  w.text_answers = {"32717", "V1", "5"};
  w.yes_no_answers = {false, false, true};
  w.terrace_answers = {TerraceParams{}};
  RunContext run(w, req);
  ASSERT_EQ(build_local_frame(run), StepEnd::go_on);
  start_drawings(run);
  draw_plan_2d(run);
  ASSERT_EQ(ask_surface_questions(run), StepEnd::go_on);
  for (const KmlFeature* f : run.active_features) {
    run.name_b = f->name;
    run.geom_b = *f;
    ASSERT_TRUE(build_surface_model(run, *f));
    cut_adaptive_terraces(run, *f);
  }
  for (const auto& m : w.log_queue.take_all()) EXPECT_NE(m.kind, "error") << m.text;
  const auto& records = run.surface.fatherof_all_plots_data;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].first, "Lô_31");
  EXPECT_EQ(records[1].first, "Lô_31_2");
  ASSERT_TRUE(records[0].second.alldata.has_value());
  ASSERT_TRUE(records[1].second.alldata.has_value());
  EXPECT_FALSE(records[0].second.alldata->empty());
  EXPECT_FALSE(records[1].second.alldata->empty());
  // The two plots are different ground: their first floors differ.
  EXPECT_NE(records[0].second.alldata->begin()->second.z_max, records[1].second.alldata->begin()->second.z_max);
  const std::string info = "_wb-3.0-ws-3.0-A-60.0-ZO-3.0";
  EXPECT_TRUE(fs::exists(tmp.path() / path_from_utf8("REPORT_ADAPTIVE_contour_Lô 3_1_" + info + ".txt")));
  EXPECT_TRUE(fs::exists(tmp.path() / path_from_utf8("REPORT_ADAPTIVE_contour_Lô 3_1_" + info + "_2.txt")));
}

TEST(TerraceRun, FailuresStayWithTheirFeature) {
  // The project folder is gone: the terrace report cannot be written. The
  // feature's error is the readable failure report; its records, complete at
  // that point, are kept; a bad terrace-line value posts its own error and
  // the feature's turn goes on.
  test::TempDir tmp;
  std::vector<KmlFeature> features = {
      test::polygon_feature("Lô 3", {{-78.2955, -9.6280}, {-78.2941, -9.6280}, {-78.2941, -9.6250}, {-78.2954, -9.6250}}),
  };
  const ElevationPoints ep = sample_elevation_raster(
      path_to_utf8(test::shared_data_path("real/dem/mongon_peru_utm17s_float32.tif")), features,
      [](const std::string&) {});
  ASSERT_FALSE(ep.failed) << ep.error;
  auto req = test::make_request("contour", features, path_to_utf8(tmp.path() / "gone"));
  req.lons = ep.lons;
  req.lats = ep.lats;
  req.alts = ep.alts;
  test::ScriptedWindow w;
  w.text_answers = {"32717", "V1", "5"};
  w.yes_no_answers = {false, true, true};
  w.contour_answers = {ContourParams{5.0, 1.0}};  // a ratio the dialog would refuse
  w.terrace_answers = {TerraceParams{}};
  RunContext run(w, req);
  ASSERT_EQ(build_local_frame(run), StepEnd::go_on);
  start_drawings(run);
  draw_plan_2d(run);
  ASSERT_EQ(ask_surface_questions(run), StepEnd::go_on);
  run.name_b = features[0].name;
  ASSERT_TRUE(build_surface_model(run, features[0]));
  cut_adaptive_terraces(run, features[0]);
  std::vector<std::string> errors;
  for (const auto& m : w.log_queue.take_all())
    if (m.kind == "error") errors.push_back(m.text);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].starts_with("Lỗi khi tạo cắt băng theo đồng mức: ")) << errors[0];
  EXPECT_TRUE(errors[1].starts_with("\nLỗi : Không cắt được băng thích ứng cho Lô 3.\nNguyên nhân: Không thể ghi tệp: "))
      << errors[1];
  ASSERT_EQ(run.failed_features().size(), 1u);
  EXPECT_EQ(run.failed_features()[0].name, "Lô 3");
  EXPECT_EQ(run.adaptiveinfo, "_wb-3.0-ws-3.0-A-60.0-ZO-3.0");
  ASSERT_EQ(run.surface.fatherof_all_plots_data.size(), 1u);
  EXPECT_TRUE(run.surface.fatherof_all_plots_data[0].second.alldata.has_value());
}

// A square plot of 200 ha on the SRTM DEM of Gabon (90 m pixels, EPSG:32632),
// default terrace parameters. tests/checks/terrace_benches_check.py reads
// its drawing back (LW_GABON_OUT).
TEST(TerraceRun, FarmSizedPlotOnASrtmDem) {
  test::TempDir tmp;
  const fs::path dir = out_dir("LW_GABON_OUT", tmp);
  const double lon = std::getenv("LW_GABON_LON") ? std::atof(std::getenv("LW_GABON_LON")) : 10.43;
  const double lat = std::getenv("LW_GABON_LAT") ? std::atof(std::getenv("LW_GABON_LAT")) : 0.477;
  const double half = 0.00636;  // 707 m
  const auto req = dem_request("gabon_srtm90_utm32n_int16_nodata.tif",
                               {test::polygon_feature("Lô Đồi Gabon", {{lon - half, lat - half}, {lon + half, lat - half},
                                                                       {lon + half, lat + half}, {lon - half, lat + half}})},
                               dir);
  test::ScriptedWindow w;
  w.text_answers = {"32632", "V1", "2"};
  w.yes_no_answers = {false, false, true};
  w.terrace_answers = {TerraceParams{}};
  const auto msgs = run_to_success(w, req);
  ASSERT_FALSE(msgs.empty());
  EXPECT_GT(floors_drawn(msgs), 50);
}

}  // namespace
}  // namespace lw

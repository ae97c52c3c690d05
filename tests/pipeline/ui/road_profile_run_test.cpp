// Whole "3dRoad" and "line" runs over a real hill: the site from a KML file,
// the ground sampled from a GeoTIFF DEM (ASTER, Mongón, Peru; EPSG:32717),
// the profile chart drawn by the program's own chart renderer (this test runs
// on the application's thread). tests/checks/road_profile_check.py reads the
// outputs back with independent readers.
#include <cstdlib>

#include <QImage>
#include <gtest/gtest.h>

#include "common/files.h"
#include "pipeline/ui/profile_chart_plot.h"
#include "pipeline/worker.h"
#include "site_input/elevation_raster.h"
#include "site_input/kml_reader.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

std::vector<QueueMessage> run_on_hill(const std::string& mode, int idx, const fs::path& dir) {
  KmlReadResult site = read_kml_file(path_to_utf8(test::data_path("run/duong_doi.kml")));
  EXPECT_FALSE(site.error.has_value());
  const ElevationPoints ep = sample_elevation_raster(
      path_to_utf8(test::shared_data_path("real/dem/mongon_peru_utm17s_float32.tif")), site.features,
      [](const std::string&) {});
  EXPECT_FALSE(ep.failed) << ep.error;
  auto req = test::make_request(mode, site.features, path_to_utf8(dir));
  req.idx = idx;
  req.selected_indices = std::vector<int>{idx};
  req.lons = ep.lons;
  req.lats = ep.lats;
  req.alts = ep.alts;
  test::ScriptedWindow w;
  w.text_answers = {"32717", "V1"};
  RoadParams road;
  road.width = 5.0;
  road.slope = 1.5;
  w.road_answers = {road};
  w.chart_renderer = render_profile_chart_png;
  worker_build_3d(w, req);
  return w.log_queue.take_all();
}

fs::path out_dir(const test::TempDir& tmp, const std::string& mode) {
  const char* out = std::getenv("LW_ROAD_PROFILE_OUT");
  const fs::path dir = out ? path_from_utf8(out) / mode : tmp.path() / mode;
  fs::create_directories(dir);
  return dir;
}

TEST(RoadProfileRun, RoadUpTheHill) {
  test::TempDir tmp;
  const fs::path dir = out_dir(tmp, "3dRoad");
  const auto msgs = run_on_hill("3dRoad", 0, dir);
  ASSERT_FALSE(msgs.empty());
  for (const auto& m : msgs) EXPECT_NE(m.kind, "error") << m.text;
  EXPECT_NE(std::find(msgs.begin(), msgs.end(), QueueMessage{"log", "--- Đã hoàn thành đường 3D: Đường lên đồi ---"}),
            msgs.end());
  EXPECT_EQ(msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));
  EXPECT_TRUE(fs::exists(dir / "3D_Result_3dRoad_DuAn_.dxf"));
}

TEST(RoadProfileRun, ProfileOfTheCanal) {
  test::TempDir tmp;
  const fs::path dir = out_dir(tmp, "line");
  const auto msgs = run_on_hill("line", 1, dir);
  ASSERT_FALSE(msgs.empty());
  for (const auto& m : msgs) EXPECT_NE(m.kind, "error") << m.text;
  EXPECT_EQ(msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));
  const QImage chart(QString::fromStdString(path_to_utf8(dir / "_PROFILE_DuAn.png")));
  EXPECT_EQ(chart.size(), QSize(1800, 900));
  EXPECT_EQ(chart.dotsPerMeterX(), 5906);
  EXPECT_TRUE(fs::exists(dir / "_LINE_REPORT_DuAn.txt"));
}

}  // namespace
}  // namespace lw

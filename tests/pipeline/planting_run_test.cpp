// Whole "generate_straight_rows" runs over a two-plot fixture site and over
// public sample sites; the check script tests/checks/planting_run_check.py
// reads what they write with independent readers.
#include <cstdlib>

#include <gtest/gtest.h>

#include "common/files.h"
#include "pipeline/worker.h"
#include "site_input/kml_reader.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

struct SiteRun {
  std::string name;     // output subfolder
  std::string kml;      // path
  std::string epsg;
  PlantingRowParams params;
  size_t max_plots = 1000;  // the first polygons of the file
};

std::vector<SiteRun> site_runs() {
  PlantingRowParams tilted;
  tilted.angle = 30.0;
  PlantingRowParams no_beds;
  no_beds.angle = -15.0;
  no_beds.bed_width = 0.0;
  no_beds.row_spacing = no_beds.center_dist = 2.0;
  no_beds.edge_margin = 0.0;
  const std::string fixture = path_to_utf8(test::data_path("run/two_plots.kml"));
  std::vector<SiteRun> runs = {{"two_plots", fixture, "3405", tilted}, {"two_plots_no_beds", fixture, "3405", no_beds}};
  auto real = [](const std::string& name) {
    return path_to_utf8(test::shared_data_path("real/kml/" + name + ".kml"));
  };
  for (const char* name : {"ge_web_export_cascadingstyle", "poly_four_inner_boundaries", "bad_polygons_invalid_topology"})
    runs.push_back({name, real(name), "3857", PlantingRowParams{}});
  // Outlines of a degree or more (odd ones; states of the US with many
  // vertices): rows 20 km apart.
  PlantingRowParams wide = no_beds;
  wide.angle = 10.0;
  wide.row_spacing = wide.center_dist = 20000.0;
  wide.offset_border = 5000.0;
  wide.first_row_dist = 0.0;
  runs.push_back({"gdal_geometries_edge_cases", real("gdal_geometries_edge_cases"), "3857", wide});
  runs.push_back({"us_states_multigeometry", real("us_states_multigeometry"), "3857", wide, 8});
  return runs;
}

// Runs one site with every polygon selected; returns the run's messages.
std::vector<QueueMessage> run_site(const SiteRun& s, const fs::path& dir) {
  KmlReadResult site = read_kml_file(s.kml);
  EXPECT_FALSE(site.error) << s.kml;
  BuildRequest req = test::make_request("generate_straight_rows", site.features, path_to_utf8(dir));
  std::vector<int> selected;
  for (size_t i = 0; i < site.features.size(); ++i)
    if (site.features[i].kind == GeomKind::Polygon && selected.size() < s.max_plots)
      selected.push_back(static_cast<int>(i));
  EXPECT_FALSE(selected.empty()) << s.name;
  if (selected.empty()) return {};
  req.idx = selected.front();
  req.selected_name = site.features[selected.front()].name;
  req.selected_indices = selected;
  test::ScriptedWindow w;
  w.text_answers = {s.epsg, "V1"};
  w.planting_answers = {s.params};
  worker_build_3d(w, req);
  return w.log_queue.take_all();
}

TEST(PlantingRunTest, FixtureAndPublicSitesEndNormally) {
  for (const SiteRun& s : site_runs()) {
    SCOPED_TRACE(s.name);
    test::TempDir dir;
    auto msgs = run_site(s, dir.path());
    ASSERT_FALSE(msgs.empty());
    for (const auto& m : msgs) EXPECT_NE(m.kind, "error") << m.text;
    EXPECT_EQ(msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));
    EXPECT_TRUE(fs::exists(dir / "3D_Result_generate_straight_rows_DuAn_.dxf"));
  }
}

// Writes the runs for the independent check; skipped unless LW_PLANTING_OUT
// is set.
TEST(PlantingRunForCheck, WritesRuns) {
  const char* out = std::getenv("LW_PLANTING_OUT");
  if (!out) GTEST_SKIP() << "LW_PLANTING_OUT not set";
  for (const SiteRun& s : site_runs()) {
    const fs::path dir = path_from_utf8(out) / path_from_utf8(s.name);
    fs::create_directories(dir);
    auto msgs = run_site(s, dir);
    ASSERT_FALSE(msgs.empty());
    ASSERT_EQ(msgs.back().kind, "done") << s.name;
  }
}

}  // namespace
}  // namespace lw

// Whole plan runs over real public KML files: odd but readable sites must
// give a plan, not a failed run.
#include <gtest/gtest.h>

#include "pipeline/worker.h"
#include "common/files.h"
#include "site_input/kml_reader.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

TEST(RunRealKmlTest, PlansOfPublicSites) {
  for (const char* name : {"ge_web_export_cascadingstyle.kml", "gdal_geometries_edge_cases.kml",
                           "bad_polygons_invalid_topology.kml", "poly_four_inner_boundaries.kml"}) {
    SCOPED_TRACE(name);
    KmlReadResult site = read_kml_file(path_to_utf8(test::shared_data_path(std::string("real/kml/") + name)));
    ASSERT_FALSE(site.features.empty());
    test::TempDir dir;
    test::ScriptedWindow w;
    w.text_answers = {"3857", "V1"};
    w.road_answers = {std::nullopt};  // the road declined: the plan alone
    worker_build_3d(w, test::make_request("3dRoad", site.features, path_to_utf8(dir.path())));
    auto msgs = w.log_queue.take_all();
    ASSERT_FALSE(msgs.empty());
    for (const auto& m : msgs)
      if (m.kind == "error") ADD_FAILURE() << m.text;
    EXPECT_EQ(msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));
    EXPECT_TRUE(fs::exists(dir / "2D_Result_3dRoad_DuAn_.dxf"));
  }
}

}  // namespace
}  // namespace lw

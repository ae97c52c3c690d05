/*
 * Exercises the step that fixes a run's local origin, and the choice of active features made when
 * a run context is constructed. Each frame test scripts the window's text answer with an EPSG
 * code, builds a request and a RunContext on it, then calls build_local_frame. That call must come
 * before run.tr is used, since the transform gives coordinates relative to the anchor it sets.
 * Results are checked through the run's fields and the messages left in the window's log queue.
 */
#include "pipeline/local_frame.h"

#include <gtest/gtest.h>

#include "support/run_fixtures.h"
#include "support/scripted_window.h"

namespace lw {
namespace {

using test::line_feature;
using test::point_feature;
using test::polygon_feature;

// Joins kind and text with a bar, so one vector comparison checks the severity, wording and order
// of the messages.
std::vector<std::string> texts(test::ScriptedWindow& w) {
  std::vector<std::string> out;
  for (auto& m : w.log_queue.take_all()) out.push_back(m.kind + "|" + m.text);
  return out;
}

TEST(LocalFrameTest, FixedAnchorIsFirstPointNamedMoc00) {
  test::ScriptedWindow w;
  w.text_answers = {"3405"};
  // The line is passed over although its name matches, because only points can be a fixed anchor.
  // "Mốc_00 cổng" matches despite its accents and suffix, and it wins over "moc_001" by coming
  // first.
  auto req = test::make_request(
      "line",
      {line_feature("MOC_00 line", {{105.80, 21.00}, {105.81, 21.01}}), point_feature("Khác", 105.70, 20.90),
       point_feature("Mốc_00 cổng", 105.82, 21.02), point_feature("moc_001", 105.83, 21.03)},
      "/nonexistent");
  RunContext run(w, req);
  ASSERT_EQ(build_local_frame(run), StepEnd::go_on);
  EXPECT_EQ(run.anchor_lon, 105.82);
  EXPECT_EQ(run.anchor_lat, 21.02);
  XY o = run.tr(105.82, 21.02);
  EXPECT_EQ(o.x, 0.0);
  EXPECT_EQ(o.y, 0.0);
  EXPECT_EQ(texts(w), (std::vector<std::string>{"log|Sử dụng mã EPSG: 3405",
                                                "log|--- ĐÃ XÁC ĐỊNH ĐIỂM NEO CỐ ĐỊNH TỪ KML: Mốc_00 cổng ---"}));
  EXPECT_EQ(w.transformers_stored, 1);
}

TEST(LocalFrameTest, CornerModeTakesWesternmostVertexThenSouthernmost) {
  test::ScriptedWindow w;
  w.text_answers = {"4326"};
  // In 4326 the projection leaves degrees unchanged, so the corner order is
  // visible directly: x = 100 twice, the lesser y (20) wins.
  auto req = test::make_request("line",
                                {line_feature("A", {{100.0, 50.0}, {150.0, 5.0}}), point_feature("B", 100.0, 20.0),
                                 polygon_feature("C", {{120, 10}, {130, 10}, {130, 20}})},
                                "/nonexistent");
  RunContext run(w, req);
  ASSERT_EQ(build_local_frame(run), StepEnd::go_on);
  // The origin is a real vertex, (100, 20), not the minimum of each axis: 150 - 100 = 50 and 5 -
  // 20 = -15. Taking the lowest y of the whole site, 5, would give y = 0 here.
  XY third = run.tr(150.0, 5.0);
  EXPECT_DOUBLE_EQ(third.x, 50.0);
  EXPECT_DOUBLE_EQ(third.y, -15.0);
  auto t = texts(w);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_NE(t[1].find("không dùng đơn vị mét"), std::string::npos);
  EXPECT_EQ(t[2], "log|--- CHẾ ĐỘ TỰ ĐỘNG: Lấy điểm góc sơ đồ (Min X: 100.00, Min Y: 20.00) làm gốc ---");
}

TEST(LocalFrameTest, SiteOutsideTheCodesAreaOfUseGetsOneWarning) {
  // A site near Hà Nội: UTM 48N holds it, the southern zone of the same
  // longitudes (a valid code of the wrong hemisphere) does not.
  const std::vector<KmlFeature> site = {polygon_feature("Lô", {{105.80, 21.00}, {105.81, 21.00}, {105.81, 21.01}}),
                                        point_feature("Giếng", 105.805, 21.005)};
  // Each code gets a fresh window and run, so warnings cannot carry over from one code to the
  // next.
  auto warnings = [&](const std::string& code) {
    test::ScriptedWindow w;
    w.text_answers = {code};
    RunContext run(w, test::make_request("line", site, "/nonexistent"));
    EXPECT_EQ(build_local_frame(run), StepEnd::go_on);
    std::vector<std::string> out;
    for (const std::string& t : texts(w))
      if (t.find("vùng sử dụng") != std::string::npos) out.push_back(t);
    return out;
  };
  EXPECT_TRUE(warnings("32648").empty());
  EXPECT_TRUE(warnings("4326").empty());
  const auto south = warnings("32748");
  // One warning covers the whole site, though it has two features with several vertices outside
  // the area.
  ASSERT_EQ(south.size(), 1u);
  EXPECT_EQ(south[0],
            "log|Cảnh báo: khu đất nằm ngoài vùng sử dụng của hệ tọa độ EPSG:32748 (Between 102°E and 108°E, "
            "southern hemisphere between 80°S and equator, onshore and offshore. Indonesia. Kinh độ 102.0° đến "
            "108.0°, vĩ độ -80.0° đến 0.0°). Mã EPSG này có thể không hợp với khu đất (ví dụ múi chiếu của bán cầu "
            "nam cho khu đất ở bán cầu bắc): hãy kiểm tra lại, nếu sai thì chạy lại với mã đúng.");
}

TEST(LocalFrameTest, SelectionDefaultsToMainFeature) {
  test::ScriptedWindow w;
  auto req = test::make_request("contour", {point_feature("A", 1, 1), point_feature("B", 2, 2)}, "/x");
  req.idx = 1;
  {
    RunContext run(w, req);
    EXPECT_EQ(run.name_b, "B");
    ASSERT_EQ(run.active_features.size(), 1u);
    EXPECT_EQ(run.active_features[0]->name, "B");
  }
  req.selected_indices = std::vector<int>{1, 0};
  RunContext run(w, req);
  ASSERT_EQ(run.active_features.size(), 2u);
  // The order of selected_indices is kept: {1, 0} puts B first and A second.
  EXPECT_EQ(run.active_features[1]->name, "A");
  // With two features the valid indices are 0 and 1, so 2 is the first one past the end and the
  // constructor itself throws.
  req.selected_indices = std::vector<int>{2};
  EXPECT_THROW(RunContext(w, req), std::out_of_range);
}

}  // namespace
}  // namespace lw

// The 3-D road: whole "3dRoad" runs over small sites in EPSG:4326, where the
// frame coordinates are the degree differences from the lower-left vertex
// (the road's first vertex at (0, 0) here), and its design heights.
#include "pipeline/road_3d.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "common/files.h"
#include "pipeline/worker.h"
#include "support/dxf_polylines.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

const std::string kCenter = "3D-ROAD_CENTER_DuAn", kPave = "3D-ROAD_PAVE_DuAn", kDay = "3D-ROAD_DAYLIGHT_DuAn";

// Ground samples every metre over [-30, x1] x [-50, 50], height z(x, y):
// wider than the daylight search reaches from a road along y = 0.
void add_ground(BuildRequest& req, const std::function<double(double, double)>& z, double x1 = 300) {
  for (double x = -30; x <= x1; x += 1.0)
    for (double y = -50; y <= 50; y += 1.0) {
      req.lons.push_back(x);
      req.lats.push_back(y);
      req.alts.push_back(z(x, y));
    }
}

struct RoadRun {
  std::vector<QueueMessage> msgs;
  std::vector<test::DxfPolyline> lines;  // the 3-D drawing's polylines
  std::string drawing;                   // its text
  std::vector<test::ScriptedWindow::Call> calls;
};

RoadRun run_road(const KmlFeature& road, std::optional<RoadParams> params,
                 const std::function<double(double, double)>& ground, double x1 = 300,
                 const std::string& epsg = "4326") {
  test::TempDir dir;
  test::ScriptedWindow w;
  w.text_answers = {epsg, "V1"};
  w.road_answers = {params};
  auto req = test::make_request("3dRoad", {road}, path_to_utf8(dir.path()));
  if (ground) add_ground(req, ground, x1);
  worker_build_3d(w, req);
  RoadRun r;
  r.msgs = w.log_queue.take_all();
  r.calls = w.calls;
  const fs::path d3 = dir / "3D_Result_3dRoad_DuAn_.dxf";
  if (fs::exists(d3)) {
    r.lines = test::read_dxf_polylines(d3);
    r.drawing = test::read_text(d3);
  }
  return r;
}

// The messages of the road step: from its first message to the one before
// the area statistics.
std::vector<std::string> road_messages(const std::vector<QueueMessage>& msgs) {
  std::vector<std::string> out;
  bool on = false;
  for (const auto& m : msgs) {
    if (m.text.rfind("Bắt đầu thiết kế đường", 0) == 0) on = true;
    if (m.text.rfind("--- ĐÃ XUẤT BÁO CÁO", 0) == 0 || m.kind == "done") on = false;
    if (on) out.push_back(m.kind + "|" + m.text);
  }
  return out;
}

TEST(Road3dTest, FlatGroundCentreEdgesAndDaylight) {
  RoadParams p;
  p.mode = "follow";
  const RoadRun r = run_road(test::line_feature("Đường A", {{0, 0}, {20, 0}}), p, [](double, double) { return 50.0; });
  EXPECT_EQ(road_messages(r.msgs),
            (std::vector<std::string>{"log|Bắt đầu thiết kế đường: Đường A (center)",
                                      "status|Đang trích xuất cao độ địa hình...", "status|Dựng mô hình: 0/21...",
                                      "status|Làm mịn chân taluy...", "log|--- Đã hoàn thành đường 3D: Đường A ---"}));
  ASSERT_EQ(r.lines.size(), 5u);
  const std::vector<std::pair<std::string, double>> want = {
      {kCenter, 0.0}, {kPave, 2.0}, {kPave, -2.0}, {kDay, 3.0}, {kDay, -3.0}};
  for (std::size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(r.lines[k].layer, want[k].first);
    ASSERT_EQ(r.lines[k].points.size(), 21u);
    for (std::size_t i = 0; i < 21; ++i) {
      EXPECT_NEAR(r.lines[k].points[i].y, want[k].second, 1e-9);
      EXPECT_NEAR(r.lines[k].points[i].z, 50.0, 1e-9);
    }
    EXPECT_NEAR(r.lines[k].points[10].x, 10.0, 1e-9);
  }
  for (std::size_t i = 0; i < 21; ++i) EXPECT_NEAR(r.lines[0].points[i].x, static_cast<double>(i), 1e-9);
  // The three layers with their colours (the layer table comes first).
  for (const auto& [name, colour] : {std::pair{kCenter, 1}, {kPave, 2}, {kDay, 3}}) {
    const std::size_t at = r.drawing.find("\n" + name + "\n");
    ASSERT_NE(at, std::string::npos) << name;
    const std::size_t c = r.drawing.find("\n 62\n", at);
    ASSERT_NE(c, std::string::npos);
    EXPECT_EQ(std::stoi(r.drawing.substr(c + 5, 8)), colour) << name;
  }
}

TEST(Road3dTest, EdgeModeBuildsToTheRightOfTheLine) {
  RoadParams p;
  p.pos = "edge";
  p.width = 6.0;
  p.mode = "follow";
  const RoadRun r = run_road(test::line_feature("Bờ", {{0, 0}, {15, 0}}), p, [](double, double) { return 10.0; });
  ASSERT_EQ(r.lines.size(), 5u);
  for (const XYZ& q : r.lines[1].points) EXPECT_NEAR(q.y, 0.0, 1e-9);   // the line itself
  for (const XYZ& q : r.lines[2].points) EXPECT_NEAR(q.y, -6.0, 1e-9);  // 6 m to the south
  for (const XYZ& q : r.lines[3].points) EXPECT_NEAR(q.y, 1.0, 1e-9);
  for (const XYZ& q : r.lines[4].points) EXPECT_NEAR(q.y, -7.0, 1e-9);
}

TEST(Road3dTest, CutAndFillSidesOnASideSlope) {
  // The road follows the ground along y = 0 (height 20), m = 0.25 (4 m of
  // height per metre across). South of it the ground falls 1 m per metre:
  // the fill slope falls from the edge (y = -2, z = 20) and meets the ground
  // at the first step (slope 16, ground 17). North of it the ground rises
  // 5 m per metre, faster than the cut slope: no ground is met and
  // the fallback points stand 2 m out at the edge's height, with one warning
  // naming the road and their number.
  RoadParams p;
  p.mode = "follow";
  p.slope = 0.25;
  const RoadRun r = run_road(test::line_feature("Dốc", {{0, 0}, {12, 0}}), p,
                             [](double, double y) { return 20.0 + (y > 0 ? 5.0 * y : y); });
  ASSERT_EQ(r.lines.size(), 5u);
  for (const XYZ& q : r.lines[3].points) {
    EXPECT_NEAR(q.y, 4.0, 1e-9);
    EXPECT_NEAR(q.z, 20.0, 1e-9);
  }
  for (const XYZ& q : r.lines[4].points) {
    EXPECT_NEAR(q.y, -3.0, 1e-9);
    EXPECT_NEAR(q.z, 17.0, 1e-9);
  }
  int warnings = 0;
  for (const auto& m : r.msgs)
    if (m.kind == "log" && m.text.rfind("Cảnh báo: đường Dốc có 13 điểm chân taluy", 0) == 0) ++warnings;
  EXPECT_EQ(warnings, 1);
  for (const auto& m : r.msgs) EXPECT_NE(m.kind, "error") << m.text;
}

TEST(Road3dTest, DeclinedDialogLeavesNoRoad) {
  const RoadRun r = run_road(test::line_feature("Đường A", {{0, 0}, {20, 0}}), std::nullopt,
                             [](double, double) { return 50.0; });
  EXPECT_TRUE(road_messages(r.msgs).empty());
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(r.drawing.find("3D-ROAD_"), std::string::npos);
  EXPECT_EQ(r.msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));
}

TEST(Road3dTest, FailuresPostTheirErrorAndTheRunSaves) {
  struct Case {
    const char* what;
    KmlFeature road;
    bool ground;
    std::size_t messages_before_error;
  };
  const Case cases[] = {
      {"a point", test::point_feature("Giếng", 0, 0), true, 1},
      {"no ground samples", test::line_feature("Đường A", {{0, 0}, {20, 0}}), false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RoadRun r = run_road(c.road, RoadParams{}, c.ground ? std::function<double(double, double)>(
                                                                    [](double, double) { return 5.0; })
                                                              : nullptr);
    // The road's error; the closing message names the road instead of
    // reporting success.
    ASSERT_FALSE(r.msgs.empty());
    const auto got = road_messages({r.msgs.begin(), r.msgs.end() - 1});
    ASSERT_EQ(got.size(), c.messages_before_error + 1);
    EXPECT_EQ(got.back().rfind("error|Lỗi dựng đường 3D: ", 0), 0u) << got.back();
    EXPECT_TRUE(r.lines.empty());
    for (const std::string& name : {kCenter, kPave, kDay})
      EXPECT_NE(r.drawing.find("\n" + name + "\n"), std::string::npos);
    EXPECT_EQ(r.msgs.back().kind, "error");
    EXPECT_NE(r.msgs.back().text.find("1/1 đối tượng"), std::string::npos) << r.msgs.back().text;
    EXPECT_NE(r.msgs.back().text.find("\n- " + c.road.name + ": không dựng được đường 3D"), std::string::npos);
  }
}

TEST(Road3dTest, RoadTooLongToSampleIsRefusedBeforeSampling) {
  // A vertex at the pole in EPSG:3857: about 242 000 km of line.
  const auto t0 = std::chrono::steady_clock::now();
  const RoadRun r = run_road(test::line_feature("Đường cực", {{105.0, 20.0}, {105.0, 90.0}}), RoadParams{}, nullptr,
                             300, "3857");
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 1.0);
  ASSERT_FALSE(r.msgs.empty());
  const auto got = road_messages({r.msgs.begin(), r.msgs.end() - 1});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[1].starts_with("error|Lỗi dựng đường 3D: tuyến \"Đường cực\" dài 24")) << got[1];
  EXPECT_NE(got[1].find("vượt giới hạn 1000 km"), std::string::npos) << got[1];
  EXPECT_TRUE(r.lines.empty());
  EXPECT_TRUE(r.msgs.back().text.starts_with("Tác vụ đã chạy xong nhưng 1/1 đối tượng")) << r.msgs.back().text;
}

TEST(Road3dTest, ProgressEveryHundredSamplesAndRepeatedVertices) {
  RoadParams p;
  const RoadRun r = run_road(test::line_feature("Dài", {{0, 0}, {120, 0}, {120, 0}, {249, 0}}), p,
                             [](double x, double) { return 100.0 + 0.1 * x; });
  std::vector<std::string> progress;
  for (const auto& m : road_messages(r.msgs))
    if (m.rfind("status|Dựng mô hình", 0) == 0) progress.push_back(m);
  // 250 samples: the repeated vertex stays in the centre line.
  EXPECT_EQ(progress, (std::vector<std::string>{"status|Dựng mô hình: 0/251...", "status|Dựng mô hình: 100/251...",
                                                "status|Dựng mô hình: 200/251..."}));
  ASSERT_EQ(r.lines.size(), 5u);
  EXPECT_EQ(r.lines[0].points.size(), 251u);
  for (std::size_t k = 1; k < 5; ++k) EXPECT_EQ(r.lines[k].points.size(), 250u) << k;
  EXPECT_NE(std::find(r.msgs.begin(), r.msgs.end(), QueueMessage{"status", "Đang tối ưu hóa độ dốc đường..."}),
            r.msgs.end());
}

TEST(Road3dTest, ClosedOutlineTakesTheDirectionOfTheLastStep) {
  RoadParams p;
  p.mode = "follow";
  const RoadRun r = run_road(test::polygon_feature("Vòng", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}), p,
                             [](double, double) { return 7.0; });
  ASSERT_EQ(r.lines.size(), 5u);
  const XYZList& c = r.lines[0].points;
  ASSERT_EQ(c.size(), 41u);
  EXPECT_EQ(c.front(), c.back());
  // The last sample runs on southward like the step before it: its left edge
  // lies 2 m to the east.
  EXPECT_NEAR(r.lines[1].points.back().x, 2.0, 1e-9);
  EXPECT_NEAR(r.lines[1].points.back().y, 0.0, 1e-9);
}

TEST(Road3dTest, LineOfOnePlaceDrawsItsCentreOnly) {
  // Every step has no length: no edge and no daylight point, and those
  // empty lines are left out of the drawing.
  const RoadRun r = run_road(test::line_feature("Chấm", {{0, 0}, {0, 0}, {0, 0}}), RoadParams{},
                             [](double, double) { return 3.0; });
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].layer, kCenter);
  EXPECT_EQ(r.lines[0].points.size(), 3u);
  for (const auto& m : r.msgs) EXPECT_NE(m.kind, "error") << m.text;
}

TEST(RoadDesignHeights, OptimizeOnAnEvenRiseAndFollow) {
  std::vector<double> z, d;
  for (int i = 0; i <= 20; ++i) {
    d.push_back(i);
    z.push_back(10.0 + 0.5 * i);
  }
  EXPECT_EQ(road_design_heights(z, d, 20.0, "follow"), z);
  const auto got = road_design_heights(z, d, 20.0, "optimize");
  ASSERT_EQ(got.size(), z.size());
  for (int i = 4; i <= 16; ++i) EXPECT_NEAR(got[i], z[i], 1e-12) << i;
  EXPECT_NEAR(got[0], (z[0] + z[1] + z[2] + z[3] + z[4]) / 5, 1e-12);  // the low end lifted
  EXPECT_GT(got[0], z[0]);
  EXPECT_LT(got[20], z[20]);  // the high end lowered
  // A grade line of no length keeps the start height as its ideal.
  for (double v : road_design_heights({3.0, 3.0}, {0, 0}, 0.0, "optimize")) EXPECT_NEAR(v, 3.0, 1e-12);
}

}  // namespace
}  // namespace lw

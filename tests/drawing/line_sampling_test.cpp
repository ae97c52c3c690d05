#include "drawing/line_sampling.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

std::vector<double> along(const XYList& nodes) { return cumulative_distances(resample_line(nodes, 1.0)); }

void expect_near_all(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

TEST(ResampleLine, SamplesRestartAtEveryVertex) {
  // 10.5 m: ten samples 1.05 m apart and the end vertex.
  std::vector<double> want;
  for (int i = 0; i <= 10; ++i) want.push_back(1.05 * i);
  expect_near_all(along({{0, 0}, {10.5, 0}}), want);
  // 10.0 m: eleven samples 1.0 m apart.
  expect_near_all(along({{0, 0}, {0, 10}}), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  // 3.0 m then 0.6 m: the short segment adds its start vertex only.
  expect_near_all(along({{0, 0}, {3, 0}, {3, 0.6}}), {0, 1, 2, 3.0, 3.6});
  // 2.5 m: samples at 0 and 1.25 m.
  expect_near_all(along({{0, 0}, {2.5, 0}}), {0, 1.25, 2.5});
  // Exactly 2.0 m and just short of it.
  expect_near_all(along({{0, 0}, {2, 0}}), {0, 1, 2});
  expect_near_all(along({{0, 0}, {1.999, 0}}), {0, 1.999});
  // A repeated vertex stays twice in a row.
  const XYList r = resample_line({{0, 0}, {1, 0}, {1, 0}, {2, 0}}, 1.0);
  EXPECT_EQ(r, (XYList{{0, 0}, {1, 0}, {1, 0}, {2, 0}}));
  // A closed square of 10 m sides: 41 samples, back at the start.
  const XYList sq = resample_line({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 1.0);
  ASSERT_EQ(sq.size(), 41u);
  EXPECT_EQ(sq.front(), sq.back());
  EXPECT_DOUBLE_EQ(cumulative_distances(sq).back(), 40.0);
}

TEST(FeatureLineVertices, PointIsRefusedWithItsName) {
  const KmlFeature point{"Giếng", GeomKind::Point, {{1, 2}}, "", {}};
  try {
    feature_line_vertices(point);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("\"Giếng\""), std::string::npos);
  }
  const KmlFeature ring{"Lô", GeomKind::Polygon, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, "", {}};
  EXPECT_EQ(feature_line_vertices(ring).size(), 4u);
}

}  // namespace
}  // namespace lw

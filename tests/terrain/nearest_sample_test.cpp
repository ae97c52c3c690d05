/*
 * Checks nearest-sample lookup against a full scan on random layouts, then on hand-set cases for
 * ties, NaN heights, empty input and overflow. An index is built from a sample list; nearest
 * returns a position in that list, while height_at and the call operator return a height. Queries
 * without a usable answer are expected to throw TerrainError from height_at.
 */
#include "terrain/nearest_sample.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "terrain/terrain_grid.h"

namespace lw {
namespace {

std::size_t brute_nearest(const XYZList& pts, double x, double y) {
  std::size_t best = 0;
  double bd = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < pts.size(); ++k) {
    const double d = (pts[k].x - x) * (pts[k].x - x) + (pts[k].y - y) * (pts[k].y - y);
    // Strict comparison keeps the first of equally near samples. If no squared distance is finite,
    // or the list is empty, the result stays 0, so callers need samples and moderate coordinates.
    if (d < bd) {
      bd = d;
      best = k;
    }
  }
  return best;
}

TEST(NearestSampleIndex, AgreesWithAFullScanInsideAndFarOutside) {
  std::mt19937 rng(7);
  // One point, two points on a horizontal line, a square cloud and a long thin strip.
  for (const auto& [n, spread_x, spread_y] : {std::tuple{1, 1.0, 1.0}, std::tuple{2, 100.0, 0.0},
                                               std::tuple{500, 100.0, 100.0}, std::tuple{3000, 5000.0, 40.0}}) {
    SCOPED_TRACE(n);
    std::uniform_real_distribution<double> ux(0, spread_x), uy(0, spread_y);
    XYZList pts;
    // Clustered and uniform samples mixed.
    for (int i = 0; i < n; ++i) {
      // Every third sample is squeezed into a band one hundredth of the spread wide, such as x 10
      // to 60 for a spread of 5000.
      const double x = i % 3 == 0 ? 10.0 + ux(rng) * 0.01 : ux(rng);
      pts.push_back({x, uy(rng), static_cast<double>(i)});
    }
    const NearestSampleIndex index(pts);
    std::uniform_real_distribution<double> qx(-2 * spread_x - 50, 3 * spread_x + 50), qy(-2 * spread_y - 50,
                                                                                          3 * spread_y + 50);
    for (int q = 0; q < 2000; ++q) {
      const double x = qx(rng), y = qy(rng);
      const std::size_t want = brute_nearest(pts, x, y);
      const std::size_t got = index.nearest(x, y);
      const double dw = std::hypot(pts[want].x - x, pts[want].y - y), dg = std::hypot(pts[got].x - x, pts[got].y - y);
      // Distances are compared rather than indices, so a tie may go to either sample.
      ASSERT_EQ(dg, dw) << x << " " << y;
    }
  }
}

TEST(NearestSampleIndex, TiesGoToTheFirstSampleAndNaNHeightsAreLeftOut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The first sample lies right at the query (0, 0) but has no height, so it must not win.
  const XYZList pts = {{0, 0, nan}, {1, 0, 5}, {-1, 0, 7}, {1, 0, 9}};
  const NearestSampleIndex index(pts);
  EXPECT_EQ(index.size(), 3u);
  EXPECT_EQ(index.height_at(0, 0), 5.0);   // (1, 0) and (-1, 0) equally near: the first
  EXPECT_EQ(index.height_at(1, 0.1), 5.0); // same place twice: the first
  EXPECT_EQ(index(-3, 0), 7.0);
  EXPECT_THROW(NearestSampleIndex(XYZList{}).height_at(0, 0), TerrainError);
  EXPECT_THROW(NearestSampleIndex(XYZList{{0, 0, nan}}).height_at(0, 0), TerrainError);
  EXPECT_THROW(index.height_at(nan, 0), TerrainError);
  // Still 2 although sample 0 was left out: positions are not renumbered.
  EXPECT_EQ(index.nearest(-0.9, 0), 2u);  // index into the given samples
}

// The first span, 3e308, is itself beyond the double range; the second, 1e200, is finite but its
// square is not.
TEST(NearestSampleIndex, RefusesSpansAndDistancesThatOverflow) {
  // Spans too wide for a cell side: refused when the index is built.
  for (const XYZList& pts : {XYZList{{-1.5e308, 0, 1}, {1.5e308, 0, 2}}, XYZList{{0, 0, 1}, {1e200, 1e200, 2}}})
    EXPECT_THROW(NearestSampleIndex{pts}, TerrainError) << pts[1].x;
  // A query whose squared distance to every sample is +inf.
  const NearestSampleIndex index(XYZList{{0, 0, 5}, {1, 1, 6}});
  for (const auto& [x, y] : {std::pair{1e200, 0.0}, std::pair{0.0, -1e300}, std::pair{1.7e308, 1.7e308}})
    EXPECT_THROW(index.height_at(x, y), TerrainError) << x << " " << y;
  // The index still answers after refused queries: (1, 1) is at squared distance 2, (0, 0) at 8.
  EXPECT_EQ(index.height_at(2, 2), 6.0);
}

}  // namespace
}  // namespace lw

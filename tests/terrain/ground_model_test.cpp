/*
 * Checks heights interpolated from scattered samples, and the regular grid that receives them.
 * Samples go into a GroundModel, which is then asked by point list, or by a TerrainGrid whose z it
 * fills in place. Linear queries give NaN outside the samples' hull, where linear_then_nearest
 * gives the nearest sample's height. Expected values come from a plane, a fixture file, a full
 * scan and small hand-worked cases.
 */
#include "terrain/ground_model.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace lw {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Linear interpolation over any triangle reproduces a plane, so expected heights don't depend on
// how the samples are triangulated.
double plane(double x, double y) { return 2.0 * x - 0.5 * y + 7.0; }

XYZList planar_samples(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> ux(0.0, 100.0), uy(0.0, 80.0);
  // The four corners fix the hull as the full 100 by 80 rectangle, so which queries fall outside
  // doesn't depend on the seed.
  XYZList s = {{0, 0, plane(0, 0)}, {100, 0, plane(100, 0)}, {100, 80, plane(100, 80)}, {0, 80, plane(0, 80)}};
  for (int i = 0; i < n; ++i) {
    const double x = ux(rng), y = uy(rng);
    s.push_back({x, y, plane(x, y)});
  }
  return s;
}

TEST(GroundModel, PlanarGroundIsReproducedInsideAndNearestOutside) {
  GroundModel gm(planar_samples(200, 1));
  ASSERT_TRUE(gm.has_triangulation());
  XYList pts = {{0.0, 0.0}, {50.0, 40.0}, {99.9, 0.1}, {100.0, 40.0}, {33.3, 79.99}, {-10.0, 40.0}, {150.0, 90.0}};
  const auto lin = gm.linear(pts);
  // The first five points are inside or on the border, which counts as inside: (0, 0) is a corner
  // and (100, 40) lies on an edge.
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(lin[k], plane(pts[k].x, pts[k].y), 1e-9) << k;
  EXPECT_TRUE(std::isnan(lin[5]));
  EXPECT_TRUE(std::isnan(lin[6]));
  const auto filled = gm.linear_then_nearest(pts);
  EXPECT_NEAR(filled[1], plane(50, 40), 1e-9);
  // Outside the hull: the nearest sample's height, not an extrapolation.
  const auto near = gm.nearest({{-10.0, 40.0}, {150.0, 90.0}});
  EXPECT_EQ(filled[5], near[0]);
  // The corner (100, 80) is the closest point of the whole rectangle to (150, 90), so its height,
  // 200 - 40 + 7 = 167, is known exactly. At (-10, 40) the nearest sample depends on the random
  // draw, hence the comparison with near[0].
  EXPECT_EQ(filled[6], plane(100, 80));
  EXPECT_EQ(near[1], plane(100, 80));
}

TEST(GroundModel, GridSweepMatchesPointQueries) {
  GroundModel gm(planar_samples(500, 2));
  TerrainGrid g = grid_over_bounds(-7.0, -3.0, 107.0, 85.0, 2.0);
  gm.linear_then_nearest(g);
  XYList pts;
  // Rows outside, columns inside: this must follow the order of g.z, since the two are compared by
  // position.
  for (int j = 0; j < g.ny; ++j)
    for (int i = 0; i < g.nx; ++i) pts.push_back({g.x(i), g.y(j)});
  const auto expect = gm.linear_then_nearest(pts);
  ASSERT_EQ(expect.size(), g.z.size());
  for (std::size_t k = 0; k < expect.size(); ++k) ASSERT_NEAR(g.z[k], expect[k], 1e-9) << k;
  // The copy starts with finite heights at every node, so linear must overwrite those outside the
  // hull with NaN, not skip them.
  TerrainGrid lin = g;
  gm.linear(lin);
  EXPECT_TRUE(std::isnan(lin.at(0, 0)));  // (-7, -3) is outside the samples
  EXPECT_NEAR(lin.at(10, 10), plane(lin.x(10), lin.y(10)), 1e-9);
}

// scipy.interpolate.griddata over random samples (unique Delaunay), linear and
// with the nearest sample filled in.
TEST(GroundModel, AgreesWithScipyGriddata) {
  std::ifstream in(test::data_path("ground/griddata.txt"));
  ASSERT_TRUE(in) << "missing fixture";
  std::string word;
  int n = 0;
  in >> word >> n;
  XYZList samples(n);
  for (auto& s : samples) in >> s.x >> s.y >> s.z;
  TerrainGrid g;
  in >> word >> g.nx >> g.ny >> g.x0 >> g.y0 >> g.step;
  // Reads one label and then one value per grid node, so the grid's nx and ny must have been read
  // first.
  auto read_values = [&](std::vector<double>& v) {
    in >> word;
    v.resize(g.size());
    for (auto& x : v) {
      std::string t;
      in >> t;
      // Stream extraction into a double doesn't accept "nan", so each value is read as text first.
      x = t == "nan" ? kNaN : std::stod(t);
    }
  };
  std::vector<double> lin, filled;
  read_values(lin);
  read_values(filled);
  GroundModel gm(samples);
  TerrainGrid a = g, b = g;
  gm.linear(a);
  gm.linear_then_nearest(b);
  int outside = 0;
  for (std::size_t k = 0; k < g.size(); ++k) {
    // Both must be NaN at the same nodes; EXPECT_NEAR can't check this, as it fails on NaN.
    ASSERT_EQ(std::isnan(a.z[k]), std::isnan(lin[k])) << k;
    if (std::isnan(lin[k])) ++outside;
    else EXPECT_NEAR(a.z[k], lin[k], 1e-9) << k;
    EXPECT_NEAR(b.z[k], filled[k], 1e-9) << k;
  }
  // Makes sure the fixture really exercises the nodes outside the hull.
  EXPECT_GT(outside, 100);
}

TEST(GroundModel, NearestMatchesABruteForceSearch) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-50.0, 150.0);
  XYZList s;
  // Each height is the sample's own number, so an equal height below means the same sample was
  // found. Positions fall in x 0 to 100 and y 30 to 70.
  for (int i = 0; i < 400; ++i) s.push_back({u(rng) * 0.5 + 25, u(rng) * 0.2 + 40, static_cast<double>(i)});
  s.push_back({-300, 900, -1.0});  // a far outlier stretches the bucket grid
  GroundModel gm(s);
  XYList q;
  for (int i = 0; i < 300; ++i) q.push_back({u(rng) * 3, u(rng) * 3});
  const auto got = gm.nearest(q);
  for (std::size_t k = 0; k < q.size(); ++k) {
    double best = 1e300, z = kNaN;
    for (const auto& p : s) {
      const double d = std::hypot(p.x - q[k].x, p.y - q[k].y);
      if (d < best) best = d, z = p.z;
    }
    ASSERT_EQ(got[k], z) << q[k].x << "," << q[k].y;
  }
}

TEST(GroundModel, DuplicatesMergeAndMissingHeightsAreLeftOut) {
  XYZList s = {{0, 0, 10}, {10, 0, 10}, {0, 10, 10}, {10, 10, 10}, {10, 10, 20}, {5, 5, kNaN}};
  GroundModel gm(s);
  // Six samples become four nodes: two merge at (10, 10) and the NaN one is dropped.
  EXPECT_EQ(gm.node_count(), 4u);
  const auto z = gm.linear({{10, 10}, {5, 5}});
  EXPECT_DOUBLE_EQ(z[0], 15.0);  // mean of the two samples at (10, 10)
  // The height here depends on which diagonal splits the square: 10, or 12.5 through the merged
  // corner. Only its presence is checked.
  EXPECT_FALSE(std::isnan(z[1]));
  for (const auto& t : gm.triangles())
    for (const auto& c : t) EXPECT_FALSE(std::isnan(c.z));
}

TEST(GroundModel, WithoutTriangulationLinearFailsAndNearestStillAnswers) {
  // No samples, too few, three distinct positions on one line once the duplicate is merged, and a
  // single usable height.
  for (const XYZList& s : {XYZList{}, XYZList{{0, 0, 1}, {1, 1, 2}}, XYZList{{0, 0, 1}, {1, 1, 2}, {2, 2, 3}, {2, 2, 4}},
                           XYZList{{0, 0, 1}, {1, 0, kNaN}, {0, 1, kNaN}}}) {
    GroundModel gm(s);
    EXPECT_FALSE(gm.has_triangulation());
    EXPECT_THROW(gm.linear({{0.5, 0.5}}), TerrainError);
    EXPECT_THROW(gm.linear_then_nearest({{0.5, 0.5}}), TerrainError);
    EXPECT_THROW(gm.triangles(), TerrainError);
    // In each non-empty list (0, 0) with height 1 is nearest to (-1, -1).
    if (gm.node_count() == 0) EXPECT_THROW(gm.nearest({{0, 0}}), TerrainError);
    else EXPECT_EQ(gm.nearest({{-1, -1}})[0], 1.0);
  }
}

TEST(TerrainGrid, NodesRunFromTheMinimumWhileBelowMaximumPlusStep) {
  struct Case {
    double lo, hi, step;
    int n;
  } cases[] = {{0, 12, 5, 4}, {0, 12, 2, 7}, {0, 10, 5, 3}, {3, 3, 2, 1}, {-0.1, 0.3, 0.1, 5}, {100.5, 199.7, 2, 51}};
  for (const auto& c : cases) {
    const int n = grid_axis_count(c.lo, c.hi, c.step);
    EXPECT_EQ(n, c.n) << c.lo << " " << c.hi << " " << c.step;
    // Together the two bounds allow just one count. For 0 to 12 by 5 the limit is 17: node 15 is
    // below it and 20 is not, so n is 4.
    EXPECT_LT(c.lo + (n - 1) * c.step, c.hi + c.step);
    EXPECT_GE(c.lo + n * c.step, c.hi + c.step);
  }
  EXPECT_THROW(grid_over_bounds(0, 0, 20000, 20000, 2.0), TerrainError);  // 100 million nodes
  EXPECT_THROW(grid_over_bounds(0, 0, kNaN, 1, 2.0), TerrainError);
  // The last node may pass the maximum: x runs 0, 5, 10, 15 and y runs 0, 5.
  const TerrainGrid g = grid_over_bounds(0, 0, 12, 3, 5.0);
  EXPECT_EQ(g.nx, 4);
  EXPECT_EQ(g.ny, 2);
  EXPECT_EQ(g.x(3), 15.0);
}

}  // namespace
}  // namespace lw

#include "terrain/nearest_index.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace lw {
namespace {

// The answer by definition: least squared distance, ties to the lowest index.
std::ptrdiff_t brute_nearest(const XYList& pts, double x, double y) {
  std::ptrdiff_t best_k = -1;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < pts.size(); ++k) {
    const double d = (pts[k].x - x) * (pts[k].x - x) + (pts[k].y - y) * (pts[k].y - y);
    if (d < best) {
      best = d;
      best_k = static_cast<std::ptrdiff_t>(k);
    }
  }
  return best_k;
}

TEST(NearestIndex, AgreesWithAFullScanInsideOutsideAndOnTies) {
  struct Case {
    const char* what;
    XYList pts;
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0.0, 500.0);
  XYList scattered(3000);
  for (XY& p : scattered) p = {u(rng), u(rng)};
  XYList lattice;  // a raster's cell centres: queries between them tie
  for (int j = 0; j < 60; ++j)
    for (int i = 0; i < 50; ++i) lattice.push_back({i * 6.0, j * 6.0});
  XYList repeated = lattice;  // the same positions again, later in the list
  repeated.insert(repeated.end(), lattice.begin(), lattice.end());
  XYList clustered;  // two far clusters and a thin line
  for (int k = 0; k < 1000; ++k) clustered.push_back({u(rng) / 100.0, u(rng) / 100.0});
  for (int k = 0; k < 1000; ++k) clustered.push_back({1e5 + u(rng) / 100.0, 5e4 + u(rng) / 100.0});
  for (int k = 0; k < 200; ++k) clustered.push_back({k * 3.0, 7.0});
  const Case cases[] = {{"scattered", scattered}, {"lattice", lattice}, {"repeated", repeated},
                        {"clustered", clustered}, {"one point", {{3.0, 4.0}}}};

  std::uniform_real_distribution<double> near(-100.0, 600.0), far(-1e6, 1e6);
  for (const Case& c : cases) {
    NearestIndex index(c.pts);
    ASSERT_EQ(index.size(), c.pts.size()) << c.what;
    for (int q = 0; q < 3000; ++q) {
      double x, y;
      if (q < 1000) {
        x = near(rng), y = near(rng);
      } else if (q < 2000) {
        x = far(rng), y = far(rng);
      } else {  // on the lattice's cell edges and corners: exact ties
        x = 3.0 * std::floor(near(rng) / 3.0), y = 3.0 * std::floor(near(rng) / 3.0);
      }
      ASSERT_EQ(index.nearest(x, y), brute_nearest(c.pts, x, y)) << c.what << " at " << x << ", " << y;
    }
  }
}

// The search looks at a few leaves wherever the query lies: far outside a
// raster-like sample set as well as inside it.
TEST(NearestIndex, QueriesFarOutsideTheSamplesLookAtFewPoints) {
  XYList raster;
  for (int j = 0; j < 500; ++j)
    for (int i = 0; i < 400; ++i) raster.push_back({i * 5.0, j * 5.0});
  const NearestIndex index(raster);
  const XY queries[] = {{1000.0, 1200.0}, {-2000.0, 1200.0}, {4000.0, -3000.0}, {1000.0, 50000.0}, {-1e7, 3e6}};
  for (const XY& q : queries) {
    std::size_t examined = 0;
    const auto k = index.nearest(q.x, q.y, examined);
    EXPECT_EQ(k, brute_nearest(raster, q.x, q.y)) << q.x << ", " << q.y;
    EXPECT_LT(examined, 300u) << q.x << ", " << q.y;
  }
}

TEST(NearestIndex, EmptyIndexNonFinitePointsAndQueries) {
  EXPECT_EQ(NearestIndex().nearest(0.0, 0.0), -1);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const NearestIndex index(XYList{{nan, 0.0}, {5.0, 5.0}, {inf, 1.0}, {1.0, 1.0}});
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(index.nearest(0.0, 0.0), 3);  // indices of the input list
  EXPECT_EQ(index.nearest(9.0, 9.0), 1);
  EXPECT_EQ(index.nearest(nan, 0.0), -1);
  EXPECT_EQ(index.nearest(0.0, inf), -1);
}

}  // namespace
}  // namespace lw

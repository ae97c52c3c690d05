/*
 * Holds the corridor search to slower references by exact comparison. The slope factor is checked
 * against std::pow, the chains of contour_route_chain against an explicit graph searched leg by
 * leg, and the ids of CorridorNodes against a count over the plain mask. Fixed seeds let a failing
 * trial repeat. Equality is exact because a last-bit change in a cost can decide which of two
 * nearly equal paths wins.
 */
#include "routes/corridor_grid.h"

#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "routes/contour_route.h"
#include "routes/route_fixtures.h"

namespace lw {
namespace {

using test::make_grid;

TEST(SlopeFactor, BitForBitThePowOfTheGradeRatio) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> grade(0.0, 4.0), expo(-30.0, 30.0);
  std::size_t differ = 0;
  for (int i = 0; i < 2'000'000; ++i) {
    // Three draws in four are grades up to 4 over 0.12, so t reaches about 33.3; each fourth is
    // exp of a number between -30 and 30, which spreads t over some 26 orders of magnitude.
    const double t = i % 4 == 3 ? std::exp(expo(rng)) : grade(rng) / 0.12;
    if (slope_factor(t) != 1.0 + std::pow(t, 4.0)) ++differ;
  }
  EXPECT_EQ(differ, 0u);
  for (double t : {0.0, 1.0, 2.0, 0.5, 1e-70, 1e70, 0.1 / 0.12, 0.24 / 0.12})
    EXPECT_EQ(slope_factor(t), 1.0 + std::pow(t, 4.0)) << t;
  EXPECT_EQ(slope_factor(0.24 / 0.12), 17.0);
}

// The corridor search against the graph search it replaces: the same nodes,
// the same chains (ties included) and the same failures, on level and on
// sloping ground, over corridors cut by plots with holes, notches and
// grid-line edges. In the graph a move whose segment meets the plot's outline
// (GEOS's intersects) has no finite weight, and a leg that the corridor holds
// no path for is searched again over the whole plot.
TEST(CorridorSearch, SameChainsAsTheGraphSearch) {
  GeosContext geos;
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> ux(4.0, 86.0), uy(4.0, 66.0);
  std::vector<GeomPtr> plots;
  plots.push_back(geos.from_wkt("POLYGON((1 1, 89 3, 85 69, 3 66, 1 1))"));
  plots.push_back(geos.from_wkt("POLYGON((0 0, 90 0, 90 70, 0 70, 0 0), (30 20, 50 20, 50 40, 30 40, 30 20))"));
  plots.push_back(geos.from_wkt("POLYGON((10 10, 60 10, 60 50, 10 50, 10 10))"));
  plots.push_back(geos.from_wkt("MULTIPOLYGON(((0 0, 40 0, 40 70, 0 70, 0 0)), ((46 0, 90 0, 90 70, 46 70, 46 0)))"));
  plots.push_back(geos.from_wkt("POLYGON((1 1, 89 1, 89 69, 1 69, 1 1), (43.3 8.1, 47.2 8.1, 47.2 60.5, 43.3 60.5, "
                                "43.3 8.1), (12.5 30.2, 30.1 47.9, 31.8 46.2, 14.2 28.5, 12.5 30.2))"));
  plots.push_back(geos.from_wkt("POLYGON((1 1, 89 1, 89 69, 55 69, 49.1 25.3, 41.3 69, 1 69, 1 1))"));
  const Grid2D grounds[] = {
      make_grid(36, 46, 0.0, 0.0, [](double, double) { return 7.0; }),
      make_grid(36, 46, 0.0, 0.0, [](double x, double y) { return 0.05 * x + std::sin(y / 7.0); }),
      make_grid(36, 46, 0.0, 0.0, [](double x, double y) { return 0.3 * std::round(x / 9.0) + 0.01 * y; }),
  };
  int found = 0, failed = 0;
  // trial % 3 picks the ground and trial / 3 the plot, so each of the six plots meets each of the
  // three grounds three times, with two to five points per route.
  for (int trial = 0; trial < 54; ++trial) {
    const Grid2D& g = grounds[trial % 3];
    XYList pts;
    for (int i = 0; i < 2 + trial % 4; ++i) pts.push_back({ux(rng), uy(rng)});
    const GEOSGeometry* plot = plots[(trial / 3) % plots.size()].get();

    const GradientFields f = gradient_fields(g);
    GeomPtr walls = geos.own(GEOSBoundary_r(geos.handle(), plot), "boundary");
    // The prepared geometry refers to walls and must not outlive it; declared later, it is
    // destroyed first.
    PreparedPtr walls_p = geos.prepare(walls.get());
    auto graph_over = [&](const GEOSGeometry* zone) {
      return build_route_graph(g.ny, g.nx, corridor_mask(geos, zone, g), [&](int r, int c, int nr, int nc) {
        GeomPtr move = geos.line({{g.x(c), g.y(r)}, {g.x(nc), g.y(nr)}});
        if (GEOSPreparedIntersects_r(geos.handle(), walls_p.get(), move.get()) == 1)
          return std::numeric_limits<double>::infinity();
        return move_cost(g, f, r, c, nr, nc);
      });
    };
    GeomPtr zone = route_corridor(geos, pts, 20.0, plot);
    const RouteGraph graph = graph_over(zone.get());
    std::optional<RouteGraph> whole;
    std::vector<GridNode> expected;
    bool expected_ok = true;
    try {
      for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const XYList leg{pts[i], pts[i + 1]};
        std::vector<GridNode> sub;
        try {
          sub = route_legs(leg, g, graph);
        } catch (const RouteLegError& e) {
          // Only a missing path earns a second search. Another kind of error, or a failure over
          // the whole plot as well, leaves through the outer catch and fails the entire route, not
          // just this leg.
          if (e.kind() != RouteLegError::Kind::no_path) throw;
          if (!whole) whole = graph_over(plot);
          sub = route_legs(leg, g, *whole);
        }
        // A later leg starts on the node where the one before it ended, so its first node is
        // dropped to keep the join from appearing twice.
        expected.insert(expected.end(), sub.begin() + (i == 0 ? 0 : 1), sub.end());
      }
    } catch (const RouteLegError&) {
      expected_ok = false;
      // chain stays empty when the search throws, so the legs collected so far must go or two
      // matching failures would compare unequal.
      expected.clear();
    }
    std::vector<GridNode> chain;
    bool ok = true;
    try {
      chain = contour_route_chain(pts, g, plot, geos);
    } catch (const RouteLegError&) {
      ok = false;
    }
    ASSERT_EQ(ok, expected_ok) << trial;
    EXPECT_EQ(chain, expected) << trial;
    (ok ? found : failed) += 1;
  }
  EXPECT_GT(found, 10);
  EXPECT_GT(failed, 2);
}

TEST(CorridorNodes, RunsNumberTheNodesInRowMajorOrder) {
  GeosContext geos;
  const Grid2D g = make_grid(20, 30, 0.0, 0.0, [](double, double) { return 0.0; });
  // With nodes 2 m apart the first part holds columns 2 to 9 of rows 2 to 14 and the second
  // columns 13 to 25 of rows 5 to 10, so rows 5 to 10 have two runs each. Row 15 lies on the edge
  // y = 30 and is outside.
  GeomPtr zone = geos.from_wkt("MULTIPOLYGON(((3 3, 19 3, 19 30, 3 30, 3 3)), ((25 9, 51 9, 51 21, 25 21, 25 9)))");
  const auto mask = corridor_mask(geos, zone.get(), g);
  const CorridorScanner scanner(geos, zone.get(), g);
  CorridorNodes nodes;
  std::vector<std::string> texts;
  nodes.build(scanner, g, [](int, int) { return true; }, [&](const std::string& t) { texts.push_back(t); });
  ASSERT_EQ(texts.size(), 20u);
  EXPECT_EQ(texts.front(), "Đang xử lý 0/20 đoạn");
  EXPECT_EQ(texts.back(), "Đang xử lý 19/20 đoạn");
  int32_t next = 0;
  for (int r = 0; r < g.ny; ++r)
    for (int c = 0; c < g.nx; ++c) {
      const int32_t id = nodes.id(r, c);
      if (!mask[static_cast<std::size_t>(r) * g.nx + c]) {
        EXPECT_EQ(id, -1) << r << "," << c;
        continue;
      }
      EXPECT_EQ(id, next++);
      EXPECT_EQ(nodes.row_of(id), r);
      EXPECT_EQ(nodes.col_of(id), c);
    }
  EXPECT_EQ(nodes.size(), static_cast<std::size_t>(next));
  // A window reaching over both parts, in ascending row-major order.
  std::vector<std::pair<int, int>> seen;
  // The centre (7, 11) is at x = 22, in the gap between the parts, so it is no corridor node
  // itself. The window finds 14 nodes in columns 8 and 9 and 12 in columns 13 and 14.
  nodes.for_window(7, 11, [&](int32_t v, int dr, int dc) {
    EXPECT_EQ(nodes.row_of(v), 7 + dr);
    EXPECT_EQ(nodes.col_of(v), 11 + dc);
    seen.push_back({7 + dr, 11 + dc});
  });
  std::vector<std::pair<int, int>> want;
  for (int r = 4; r <= 10; ++r)
    for (int c = 8; c <= 14; ++c)
      if ((r != 7 || c != 11) && mask[static_cast<std::size_t>(r) * g.nx + c]) want.push_back({r, c});
  EXPECT_EQ(seen, want);
  EXPECT_FALSE(want.empty());
}

}  // namespace
}  // namespace lw

/*
 * Checks the explicit route graph from the bottom up: move costs and gradient fields, then the
 * graph built from a mask and a cost function, then nearest nodes, single paths and joined legs.
 * The graph is stored as flat arrays, where offsets[u] to offsets[u + 1] bound the entries of node
 * u in neighbours and weights, and node_of_cell and cell_of_node translate between grid cells and
 * nodes. The order of neighbours is checked as closely as the weights, since it can settle which
 * of several equally cheap paths is returned.
 */
#include "routes/route_graph.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "routes/route_fixtures.h"

namespace lw {
namespace {

using test::make_grid;

// On level ground both the slope and the contour factor are 1, so the cost is the plain length, 2
// * sqrt(dr² + dc²): a (1, 2) move costs sqrt(20) = 4.472136. Swapped and mirrored steps must cost
// the same.
TEST(RouteMoveCost, LevelGroundWeighsTheLengthOfEveryShape) {
  const Grid2D g = make_grid(8, 8, 0, 0, [](double, double) { return 3.0; });
  const GradientFields f = gradient_fields(g);
  struct Shape {
    int dr, dc;
    double dist;
  };
  const Shape shapes[] = {{0, 1, 2.0},      {1, 1, 2.828427}, {0, 2, 4.0},      {1, 2, 4.472136}, {2, 2, 5.656854},
                          {0, 3, 6.0},      {1, 3, 6.324555}, {2, 3, 7.211103}, {3, 3, 8.485281}};
  for (const Shape& s : shapes)
    for (const auto& [a, b] : {std::pair{s.dr, s.dc}, std::pair{s.dc, s.dr}, std::pair{-s.dr, s.dc}}) {
      EXPECT_NEAR(move_cost(g, f, 4, 4, 4 + a, 4 + b), s.dist, 1e-6) << a << "," << b;
    }
}

TEST(RouteMoveCost, PlaneRisingAlongTheColumns) {
  // z = 0.2 j: 0.1 m per metre along x, level along y.
  const Grid2D g = make_grid(9, 9, 0, 0, [](double x, double) { return 0.1 * x; });
  const GradientFields f = gradient_fields(g);
  for (std::size_t i = 0; i < g.size(); ++i) {
    EXPECT_NEAR(f.dx[i], 0.1, 1e-15);
    EXPECT_EQ(f.dy[i], 0.0);
  }
  struct Move {
    int dr, dc;
    double weight;
  };
  // A row step stays on a contour and costs its 2 m. A column step climbs straight up: the grade
  // 0.1 over 0.12 gives a slope factor of about 1.482, and the contour factor is close to 151, so
  // 2 * 1.482 * 151 comes to about 447.6. Oblique moves fall between, as the contour factor grows
  // with the share of the move along the gradient.
  const Move moves[] = {{1, 0, 2.0}, {0, 1, 447.636}, {1, 1, 339.336}, {2, 1, 310.344}, {3, 3, 1018.013}};
  for (const Move& m : moves) EXPECT_NEAR(move_cost(g, f, 4, 4, 4 + m.dr, 4 + m.dc), m.weight, 1e-3) << m.dr << m.dc;
  // Up and down, and either end, cost the same to the last bit.
  std::mt19937 rng(7);
  const Grid2D rough = make_grid(12, 12, 0, 0, [&](double, double) { return std::uniform_real_distribution(0.0, 9.0)(rng); });
  const GradientFields rf = gradient_fields(rough);
  // The steps reach rows and columns 2 to 8, inside the 12 x 12 grid. Exact symmetry means an edge
  // has one weight whichever end it is computed from.
  for (int dr = -3; dr <= 3; ++dr)
    for (int dc = -3; dc <= 3; ++dc)
      if (dr || dc) {
        EXPECT_EQ(move_cost(rough, rf, 5, 5, 5 + dr, 5 + dc), move_cost(rough, rf, 5 + dr, 5 + dc, 5, 5));
      }
}

TEST(RouteMoveCost, GradePenaltyAndContourFactor) {
  // One step along x with the mean gradient across it: p_contour is 1.
  struct Grade {
    double rise, weight;
  };
  // The grade is the rise over the 2 m step, measured against 0.12. A rise of 0.24 gives ratio 1
  // and factor 2, 0.48 gives ratio 2 and factor 17, 0.72 gives ratio 3 and factor 82.
  for (const Grade& gr : {Grade{0.24, 2.0 * 2.0}, Grade{0.48, 2.0 * 17.0}, Grade{0.72, 2.0 * 82.0}})
    EXPECT_EQ(contour_move_cost(0, 1, 0.0, gr.rise, 0.0, 0.3, 0.0, 0.3), gr.weight) << gr.rise;
  // Opposite gradients cancel: p_contour exactly 1 in any direction.
  EXPECT_EQ(contour_move_cost(1, 2, 5.0, 5.0, 0.4, -0.2, -0.4, 0.2), std::sqrt(20.0));
  // A mean gradient of length 1e-6 along the move: dot 0.5, p_contour 76.
  EXPECT_NEAR(contour_move_cost(0, 1, 1.0, 1.0, 1e-6, 0.0, 1e-6, 0.0), 2.0 * 76.0, 1e-9);
}

TEST(RouteMoveCost, GradientFieldsAndTheirLimits) {
  Grid2D g;
  g.step = 2.0;
  g.nx = 3;
  g.ny = 2;
  g.z = {0, 1, 4, 0, 1, 4};
  const GradientFields f = gradient_fields(g);
  // The middle column takes the central difference, (4 - 0) / 4 = 1, and the border columns the
  // one-sided ones, (1 - 0) / 2 = 0.5 and (4 - 1) / 2 = 1.5.
  EXPECT_EQ(f.dx, (std::vector<double>{0.5, 1.0, 1.5, 0.5, 1.0, 1.5}));
  EXPECT_EQ(f.dy, (std::vector<double>(6, 0.0)));
  Grid2D one_row;
  one_row.step = 2.0;
  one_row.nx = 5;
  one_row.ny = 1;
  one_row.z.assign(5, 0.0);
  // A single row has no neighbour to take a difference along y, so the fields cannot be formed.
  EXPECT_THROW(gradient_fields(one_row), RouteSearchError);
  Grid2D huge;
  huge.step = 2.0;
  huge.nx = 5001;
  huge.ny = 5000;
  EXPECT_THROW(check_route_grid(huge), RouteSearchError);
}

TEST(RouteGraph, StatusTextsOnePerRow) {
  EXPECT_EQ(row_status_text(4, 120), "Đang xử lý 4/120 đoạn");
  std::vector<std::string> texts;
  // The mask holds no node at all, yet each row still reports once. Rows count from 0, so the last
  // text reads 119/120 and never 120/120.
  const std::vector<std::uint8_t> empty(120 * 7, 0);
  const RouteGraph g = build_route_graph(120, 7, empty, [](int, int, int, int) { return 1.0; },
                                         [&](const std::string& t) { texts.push_back(t); });
  EXPECT_EQ(g.node_count(), 0u);
  ASSERT_EQ(texts.size(), 120u);
  EXPECT_EQ(texts.front(), "Đang xử lý 0/120 đoạn");
  EXPECT_EQ(texts.back(), "Đang xử lý 119/120 đoạn");
}

TEST(RouteGraph, NeighbourOrderCountAndReach) {
  const int rows = 14, cols = 14;
  std::vector<std::uint8_t> mask(rows * cols, 0);
  for (int r = 2; r <= 8; ++r)
    for (int c = 2; c <= 8; ++c) mask[r * cols + c] = 1;
  mask[13 * cols + 0] = 1;   // alone: nothing within three steps
  mask[11 * cols + 11] = 1;  // three rows and columns from (8, 8): joined
  const RouteGraph g = build_route_graph(rows, cols, mask, [](int r, int c, int nr, int nc) {
    return 100.0 * (nr - r) + (nc - c);
  });
  EXPECT_FALSE(g.has({13, 0}));
  EXPECT_TRUE(g.has({11, 11}));
  // The centre of the 7 x 7 block reaches every other cell of it, 49 - 1 = 48 neighbours, in
  // row-major order from (2, 2) to (8, 8).
  const std::int32_t centre = g.node_of_cell[5 * cols + 5];
  const auto deg = g.offsets[centre + 1] - g.offsets[centre];
  ASSERT_EQ(deg, 48);
  auto nb = [&](std::int64_t k) { return g.node(g.neighbours[g.offsets[centre] + k]); };
  EXPECT_EQ(nb(0), (GridNode{2, 2}));
  EXPECT_EQ(nb(1), (GridNode{2, 3}));
  EXPECT_EQ(nb(47), (GridNode{8, 8}));
  // This cost depends on direction: from (5, 5) to (2, 2) it is 100 * -3 - 3 = -303, while the
  // reverse move would give 303. The stored weight therefore belongs to the move that leaves the
  // node.
  EXPECT_EQ(g.weights[g.offsets[centre]], -303.0);
  const std::int32_t corner = g.node_of_cell[11 * cols + 11];
  ASSERT_EQ(g.offsets[corner + 1] - g.offsets[corner], 1);
  EXPECT_EQ(g.node(g.neighbours[g.offsets[corner]]), (GridNode{8, 8}));
}

// Brute force: GEOS containment of every node, every pair within three rows
// and columns, in insertion order of the plain scan.
TEST(RouteGraph, MatchesABruteForceBuildOnRandomCorridors) {
  GeosContext geos;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> ux(0.0, 90.0), uy(0.0, 70.0);
  const Grid2D g = make_grid(36, 46, 0.0, 0.0, [](double x, double y) { return 0.05 * x + std::sin(y / 7.0); });
  const GradientFields f = gradient_fields(g);
  // The last plot has edges on grid lines: nodes on them are not inside.
  std::vector<GeomPtr> plots;
  plots.push_back(geos.from_wkt("POLYGON((1 1, 89 3, 85 69, 3 66, 1 1))"));
  plots.push_back(geos.from_wkt("POLYGON((0 0, 90 0, 90 70, 0 70, 0 0), (30 20, 50 20, 50 40, 30 40, 30 20))"));
  plots.push_back(geos.from_wkt("POLYGON((10 10, 60 10, 60 50, 10 50, 10 10))"));
  for (int trial = 0; trial < 9; ++trial) {
    XYList pts;
    for (int i = 0; i < 2 + trial % 3; ++i) pts.push_back({ux(rng), uy(rng)});
    const double width = trial % 2 ? 20.0 : 7.5;
    GeomPtr zone = route_corridor(geos, pts, width, plots[trial % plots.size()].get());
    const auto mask = corridor_mask(geos, zone.get(), g);
    std::vector<std::uint8_t> brute(g.size(), 0);
    for (int r = 0; r < g.ny; ++r)
      for (int c = 0; c < g.nx; ++c) {
        GeomPtr p = geos.point(g.x(c), g.y(r));
        brute[r * g.nx + c] = GEOSContains_r(geos.handle(), zone.get(), p.get()) == 1;
      }
    ASSERT_EQ(mask, brute) << trial;
    const RouteGraph graph = build_route_graph(g.ny, g.nx, mask, [&](int r, int c, int nr, int nc) {
      return move_cost(g, f, r, c, nr, nc);
    });
    // Insertion-ordered adjacency of the plain scan.
    std::vector<std::vector<std::pair<int, double>>> adj(g.size());
    // Each pair is met twice, once from either end. The second meeting only overwrites the weight
    // and leaves the entry where it was first inserted, so a node lists its neighbours in
    // row-major order: earlier cells add themselves first, then its own scan adds the later ones.
    auto insert = [&](int a, int b, double w) {
      for (auto& e : adj[a])
        if (e.first == b) {
          e.second = w;
          return;
        }
      adj[a].push_back({b, w});
    };
    for (int r = 0; r < g.ny; ++r)
      for (int c = 0; c < g.nx; ++c) {
        if (!brute[r * g.nx + c]) continue;
        for (int dr = -3; dr <= 3; ++dr)
          for (int dc = -3; dc <= 3; ++dc) {
            const int nr = r + dr, nc = c + dc;
            if ((!dr && !dc) || nr < 0 || nr >= g.ny || nc < 0 || nc >= g.nx || !brute[nr * g.nx + nc]) continue;
            const double w = move_cost(g, f, r, c, nr, nc);
            insert(r * g.nx + c, nr * g.nx + nc, w);
            insert(nr * g.nx + nc, r * g.nx + c, w);
          }
      }
    std::size_t nodes = 0;
    for (std::size_t cell = 0; cell < g.size(); ++cell) {
      // Covers cells outside the corridor and also corridor cells without a neighbour in reach;
      // neither kind gets a node number.
      if (adj[cell].empty()) {
        EXPECT_LT(graph.node_of_cell[cell], 0);
        continue;
      }
      ++nodes;
      const std::int32_t u = graph.node_of_cell[cell];
      ASSERT_GE(u, 0);
      // The row lengths must agree before the loop below indexes the flat arrays with k.
      ASSERT_EQ(graph.offsets[u + 1] - graph.offsets[u], static_cast<std::int64_t>(adj[cell].size()));
      for (std::size_t k = 0; k < adj[cell].size(); ++k) {
        EXPECT_EQ(graph.cell_of_node[graph.neighbours[graph.offsets[u] + k]], adj[cell][k].first);
        EXPECT_EQ(graph.weights[graph.offsets[u] + k], adj[cell][k].second);
      }
    }
    EXPECT_EQ(graph.node_count(), nodes);
  }
}

TEST(RouteGraph, NearestNodeAndItsTies) {
  Grid2D g;
  g.step = 2.0;
  g.x0 = 100.0;
  g.y0 = 50.0;
  g.nx = 10;
  g.ny = 8;
  g.z.assign(g.size(), 0.0);
  // The point is given as x, y but the node as row, column. For (104.2, 55.9) the column is 4.2 /
  // 2 = 2.1, rounded to 2, and the row is 5.9 / 2 = 2.95, rounded to 3.
  struct Case {
    XY pt;
    GridNode want;
  };
  const Case cases[] = {
      {{104.2, 55.9}, {3, 2}},   // plain nearest
      {{105.0, 57.0}, {3, 2}},   // cell centre: four at equal distance, lowest row then column
      {{103.0, 50.0}, {0, 1}},   // midway along a row: lower column
      {{80.0, 40.0}, {0, 0}},    // beyond the grid: border node
      {{150.0, 57.2}, {4, 9}},   // beyond the last column
      {{107.3, 1e9}, {7, 0}},    // so far off that every node of the last row is equally far in doubles
  };
  for (const Case& c : cases) EXPECT_EQ(get_grid_idx(c.pt, g), c.want) << c.pt.x << "," << c.pt.y;
}

TEST(RouteGraph, LeastCostPathOnLevelGroundIsTheSameEveryRun) {
  const int rows = 25, cols = 25;
  std::vector<std::uint8_t> mask(rows * cols, 1);
  auto cost = [](int r, int c, int nr, int nc) {
    return std::sqrt(static_cast<double>(4 * (nr - r) * (nr - r) + 4 * (nc - c) * (nc - c)));
  };
  const RouteGraph g = build_route_graph(rows, cols, mask, cost);
  // 21 rows and 15 columns can be covered by the same moves in many orders at the same cost, so
  // only a fixed way of breaking ties makes repeated runs agree. The graph is rebuilt in each run
  // to bring its construction into the check.
  const auto first = least_cost_path(g, {1, 2}, {22, 17});
  ASSERT_FALSE(first.empty());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(least_cost_path(build_route_graph(rows, cols, mask, cost), {1, 2}, {22, 17}), first);
  EXPECT_EQ(least_cost_path(g, {4, 4}, {4, 4}), (std::vector<GridNode>{{4, 4}}));
  // Row 40 lies beyond the 25 rows, and the answer is an empty path, not an exception.
  EXPECT_TRUE(least_cost_path(g, {4, 4}, {40, 4}).empty());
}

TEST(RouteGraph, LegsJoinIntoOneChain) {
  Grid2D grid;
  grid.step = 2.0;
  grid.nx = 30;
  grid.ny = 10;
  grid.z.assign(grid.size(), 0.0);
  std::vector<std::uint8_t> mask(grid.size(), 1);
  const RouteGraph g = build_route_graph(grid.ny, grid.nx, mask, [](int r, int c, int nr, int nc) {
    return std::hypot(2.0 * (nr - r), 2.0 * (nc - c));
  });
  // Out along row 2, back over the same nodes, then the same point again.
  const XYList pts{{0, 4}, {40, 4}, {10, 4}, {10.4, 4.3}};
  const auto chain = route_legs(pts, grid, g);
  std::vector<GridNode> joined;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    // The mask is full, so every leg has a path with at least one node and skipping the first one
    // stays within the list.
    const auto sub = least_cost_path(g, get_grid_idx(pts[i], grid), get_grid_idx(pts[i + 1], grid));
    joined.insert(joined.end(), sub.begin() + (i ? 1 : 0), sub.end());
  }
  EXPECT_EQ(chain, joined);
  EXPECT_EQ(chain.front(), (GridNode{2, 0}));
  EXPECT_EQ(chain.back(), (GridNode{2, 5}));  // the last leg adds nothing
  EXPECT_EQ(std::count(chain.begin(), chain.end(), GridNode{2, 20}), 1);
  EXPECT_GT(std::count(chain.begin(), chain.end(), GridNode{2, 5}), 1);  // passed out and back
  // Failures: a node outside the graph, and two parts that nothing joins.
  std::vector<std::uint8_t> split(grid.size(), 1);
  // Removing columns 12 to 15 leaves 11 and 16 five columns apart, more than the three a move can
  // cross, so the graph falls into two parts.
  for (int r = 0; r < grid.ny; ++r)
    for (int c = 12; c < 16; ++c) split[r * grid.nx + c] = 0;
  const RouteGraph parts = build_route_graph(grid.ny, grid.nx, split, [](int, int, int, int) { return 1.0; });
  // x = 26 is column 13, inside the gap and so no node. In the next check x = 58 is column 29, a
  // node of the other part that no path reaches. x = 20 is column 10, on the same side as the
  // start.
  EXPECT_THROW(route_legs({{0, 0}, {26, 4}}, grid, parts), RouteLegError);
  EXPECT_THROW(route_legs({{0, 0}, {58, 4}}, grid, parts), RouteLegError);
  EXPECT_NO_THROW(route_legs({{0, 0}, {20, 4}}, grid, parts));
}

}  // namespace
}  // namespace lw

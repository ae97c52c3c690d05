// The contour-following route search for five zig-zag points on square plots
// of 250, 500, 1000 and 2000 m, and the ten-scenario set on the 1000 m plot,
// on the terrain z = 0.08 x + 6 sin(x / 45) cos(y / 60) with a 2 m grid.
// Native peer: BM_ContourRouteBoost, the same corridor searched leg by leg
// with Boost Graph's Dijkstra over a compressed sparse row graph of every
// move (the usual early stop at the leg's end; no smoothing).
// Baselines: bench/routes_baseline.py (vectorised numpy / shapely graph
// build; graph-tool's Dijkstra, networkx A* and scipy's csgraph Dijkstra),
// which runs this binary pair by pair beside them. With LW_ROUTE_CHAIN_DIR
// set, the chain of grid nodes of each plot and its total cost are written
// there for the baseline to check ("cost C", then one "row col" line per
// node; chain_boost_<side>.txt for the Boost peer).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <boost/property_map/property_map.hpp>

#include "bench_support.h"
#include "routes/contour_route.h"
#include "routes/corridor_grid.h"
#include "routes/scenario_routes.h"

namespace {

lw::Grid2D plot_grid(double side) {
  lw::Grid2D g;
  g.step = 2.0;
  g.nx = g.ny = static_cast<int>(side / 2.0) + 1;
  g.z.resize(g.size());
  for (int r = 0; r < g.ny; ++r)
    for (int c = 0; c < g.nx; ++c)
      g.at(c, r) = 0.08 * g.x(c) + 6 * std::sin(g.x(c) / 45.0) * std::cos(g.y(r) / 60.0);
  return g;
}

lw::XYList zig_zag(double side) {
  return {{0.1 * side, 0.1 * side}, {0.3 * side, 0.9 * side}, {0.5 * side, 0.1 * side},
          {0.7 * side, 0.9 * side}, {0.9 * side, 0.1 * side}};
}

using lw::bench::peak_rss_mb;

double chain_cost(const std::vector<lw::GridNode>& chain, const lw::Grid2D& g) {
  double cost = 0.0;
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    const lw::GridNode a = chain[i], b = chain[i + 1];
    double gxa, gya, gxb, gyb;
    lw::gradient_at(g, a.row, a.col, gxa, gya);
    lw::gradient_at(g, b.row, b.col, gxb, gyb);
    cost += lw::contour_move_cost(b.row - a.row, b.col - a.col, g.at(a.col, a.row), g.at(b.col, b.row), gxa, gya,
                                  gxb, gyb);
  }
  return cost;
}

void write_chain(const char* dir, const std::string& name, double side, const std::vector<lw::GridNode>& chain,
                 double cost) {
  const std::string path = std::string(dir) + "/" + name + "_" + std::to_string(static_cast<int>(side)) + ".txt";
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  std::fprintf(f, "cost %.17g\n", cost);
  for (const lw::GridNode& n : chain) std::fprintf(f, "%d %d\n", n.row, n.col);
  std::fclose(f);
}

void BM_TenScenarios(benchmark::State& state) {
  const double side = static_cast<double>(state.range(0));
  const lw::Grid2D g = plot_grid(side);
  lw::GeosContext geos;
  auto plot = geos.polygon({{0, 0}, {side, 0}, {side, side}, {0, side}});
  std::size_t routes = 0;
  for (auto _ : state) {
    auto out = lw::generate_10_scenarios(zig_zag(side), g, plot.get(), geos, {});
    routes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  lw::bench::require(__func__, routes == 10, std::to_string(routes) + " routes instead of 10");
  state.counters["routes"] = static_cast<double>(routes);
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
// Registered first so that its peak memory is read before the larger runs.
// CPU time is the whole process's: the searches run on several threads.
BENCHMARK(BM_TenScenarios)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime()->UseRealTime();

void BM_ContourRoute(benchmark::State& state) {
  const double side = static_cast<double>(state.range(0));
  const lw::Grid2D g = plot_grid(side);
  lw::GeosContext geos;
  auto plot = geos.polygon({{0, 0}, {side, 0}, {side, side}, {0, side}});
  std::size_t points = 0;
  for (auto _ : state) {
    auto out = lw::calculate_contour_path(zig_zag(side), g, plot.get(), geos, [](const std::string&) {});
    points = out ? (*out)[0].path.size() : 0;
    benchmark::DoNotOptimize(points);
  }
  lw::bench::require(__func__, points > 0, "the route search found no route");
  state.counters["route_points"] = static_cast<double>(points);
  if (const char* dir = std::getenv("LW_ROUTE_CHAIN_DIR")) {
    const std::vector<lw::GridNode> chain = lw::contour_route_chain(zig_zag(side), g, plot.get(), geos);
    write_chain(dir, "chain", side, chain, chain_cost(chain, g));
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_ContourRoute)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The Boost Graph peer: the same corridor nodes (our scanner, the same
// containment), every move of up to three grid steps between them that does
// not cross the plot's outline as an edge both ways with its
// contour_move_cost, then Dijkstra per leg, stopped when the leg's end is
// settled.
struct LegDone {};
struct StopAt : boost::default_dijkstra_visitor {
  uint32_t target;
  explicit StopAt(uint32_t t) : target(t) {}
  template <class G>
  void examine_vertex(uint32_t v, const G&) const {
    if (v == target) throw LegDone{};
  }
};

std::vector<lw::GridNode> boost_chain(const lw::XYList& pts, const lw::Grid2D& g, const GEOSGeometry* plot,
                                      const lw::GeosContext& geos, double& cost) {
  using Graph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property,
                                                   boost::property<boost::edge_weight_t, double>, boost::no_property,
                                                   uint32_t, uint32_t>;
  lw::GeomPtr zone = lw::route_corridor(geos, pts, 20.0, plot);
  const lw::CorridorScanner scanner(geos, zone.get(), g);
  lw::CorridorNodes nodes;
  std::vector<double> z, gx, gy;
  nodes.build(
      scanner, g,
      [&](int r, int c) {
        double x = 0, y = 0;
        lw::gradient_at(g, r, c, x, y);
        z.push_back(g.at(c, r));
        gx.push_back(x);
        gy.push_back(y);
        return true;
      },
      {});
  nodes.block_moves_across(geos, plot, g);
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  std::vector<double> weights;
  for (std::size_t u = 0; u < nodes.size(); ++u) {
    const auto uid = static_cast<int32_t>(u);
    nodes.for_moves(uid, [&](int32_t v, int dr, int dc) {
      if (v < uid) return;
      const double w = lw::contour_move_cost(dr, dc, z[u], z[v], gx[u], gy[u], gx[v], gy[v]);
      edges.emplace_back(u, v);
      weights.push_back(w);
      edges.emplace_back(v, u);
      weights.push_back(w);
    });
  }
  const Graph graph(boost::edges_are_unsorted_multi_pass, edges.begin(), edges.end(), weights.begin(), nodes.size());
  const auto index = boost::get(boost::vertex_index, graph);
  std::vector<uint32_t> pred(nodes.size());
  std::vector<double> dist(nodes.size());
  std::vector<lw::GridNode> chain;
  cost = 0.0;
  for (const lw::LegEnds& leg : lw::leg_ends(pts, g, nodes)) {
    if (leg.bad) return {};
    try {
      boost::dijkstra_shortest_paths(graph, static_cast<uint32_t>(leg.s_id),
                                     boost::predecessor_map(boost::make_iterator_property_map(pred.begin(), index))
                                         .distance_map(boost::make_iterator_property_map(dist.begin(), index))
                                         .visitor(StopAt(static_cast<uint32_t>(leg.e_id))));
    } catch (const LegDone&) {
    }
    std::vector<lw::GridNode> sub;
    for (uint32_t v = static_cast<uint32_t>(leg.e_id);; v = pred[v]) {
      sub.push_back({nodes.row_of(static_cast<int32_t>(v)), nodes.col_of(static_cast<int32_t>(v))});
      if (v == static_cast<uint32_t>(leg.s_id) || pred[v] == v) break;
    }
    cost += dist[static_cast<std::size_t>(leg.e_id)];
    chain.insert(chain.end(), sub.rbegin() + (chain.empty() ? 0 : 1), sub.rend());
  }
  return chain;
}

void BM_ContourRouteBoost(benchmark::State& state) {
  const double side = static_cast<double>(state.range(0));
  const lw::Grid2D g = plot_grid(side);
  lw::GeosContext geos;
  auto plot = geos.polygon({{0, 0}, {side, 0}, {side, side}, {0, side}});
  std::vector<lw::GridNode> chain;
  double cost = 0.0;
  for (auto _ : state) {
    chain = boost_chain(zig_zag(side), g, plot.get(), geos, cost);
    benchmark::DoNotOptimize(chain.data());
  }
  lw::bench::require(__func__, chain.size() > 1, "Boost's Dijkstra found no chain");
  state.counters["chain_nodes"] = static_cast<double>(chain.size());
  if (const char* dir = std::getenv("LW_ROUTE_CHAIN_DIR")) write_chain(dir, "chain_boost", side, chain, cost);
}
BENCHMARK(BM_ContourRouteBoost)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

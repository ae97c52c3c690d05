// The contour-following route search for five zig-zag points on square plots
// of 250, 500, 1000 and 2000 m, and the ten-scenario set on the 1000 m plot,
// on the terrain z = 0.08 x + 6 sin(x / 45) cos(y / 60) with a 2 m grid.
// Baselines: bench/routes_baseline.py (vectorised numpy / shapely graph
// build; networkx A* and scipy's csgraph Dijkstra), which runs this binary
// pair by pair beside them. With LW_ROUTE_CHAIN_DIR set, the chain of grid
// nodes of each plot and its total cost are written there for the baseline
// to check ("cost C", then one "row col" line per node).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "routes/contour_route.h"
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

double peak_rss_mb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0.0;
}

void write_chain(const char* dir, double side, const lw::Grid2D& g, const lw::GeosContext& geos,
                 const GEOSGeometry* plot) {
  const std::vector<lw::GridNode> chain = lw::contour_route_chain(zig_zag(side), g, plot, geos);
  double cost = 0.0;
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    const lw::GridNode a = chain[i], b = chain[i + 1];
    double gxa, gya, gxb, gyb;
    lw::gradient_at(g, a.row, a.col, gxa, gya);
    lw::gradient_at(g, b.row, b.col, gxb, gyb);
    cost += lw::contour_move_cost(b.row - a.row, b.col - a.col, g.at(a.col, a.row), g.at(b.col, b.row), gxa, gya,
                                  gxb, gyb);
  }
  const std::string path = std::string(dir) + "/chain_" + std::to_string(static_cast<int>(side)) + ".txt";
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
  state.counters["route_points"] = static_cast<double>(points);
  if (const char* dir = std::getenv("LW_ROUTE_CHAIN_DIR")) write_chain(dir, side, g, geos, plot.get());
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

}  // namespace

BENCHMARK_MAIN();

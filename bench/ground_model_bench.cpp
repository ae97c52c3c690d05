// Interpolating 100 000 scattered samples onto a 1000 x 1000 grid: linear
// over the Delaunay triangulation, then the nearest sample outside the hull.
// Baseline: bench/ground_model_baseline.py (scipy.interpolate.griddata), run
// pair by pair beside this binary. From100k makes the model and a new grid
// every time (what griddata does); Reused keeps both across calls, as a run
// does from one feature to the next.
#include <cmath>
#include <random>

#include <benchmark/benchmark.h>

#include "terrain/ground_model.h"

namespace {

lw::XYZList samples(int n) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1000.0);
  lw::XYZList s(n);
  for (auto& p : s) {
    p.x = u(rng);
    p.y = u(rng);
    p.z = 100.0 + 20.0 * std::sin(p.x / 90.0) * std::cos(p.y / 70.0) + 0.02 * p.x;
  }
  return s;
}

void BM_Triangulate100k(benchmark::State& state) {
  const auto s = samples(100000);
  for (auto _ : state) {
    lw::GroundModel gm(s);
    benchmark::DoNotOptimize(gm.node_count());
  }
}
BENCHMARK(BM_Triangulate100k)->Unit(benchmark::kMillisecond);

void BM_Grid1000x1000From100k(benchmark::State& state) {
  const auto s = samples(100000);
  for (auto _ : state) {
    lw::GroundModel gm(s);
    lw::TerrainGrid g = lw::grid_over_bounds(-10.0, -10.0, 1008.0, 1008.0, 1.018);
    gm.linear_then_nearest(g);
    benchmark::DoNotOptimize(g.z.data());
  }
}
BENCHMARK(BM_Grid1000x1000From100k)->Unit(benchmark::kMillisecond);

void BM_GridFill1000x1000Reused(benchmark::State& state) {
  const auto s = samples(100000);
  const lw::GroundModel gm(s);
  lw::TerrainGrid g;
  for (auto _ : state) {
    lw::regrid_over_bounds(g, -10.0, -10.0, 1008.0, 1008.0, 1.018);
    gm.linear_then_nearest(g);
    benchmark::DoNotOptimize(g.z.data());
  }
}
BENCHMARK(BM_GridFill1000x1000Reused)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

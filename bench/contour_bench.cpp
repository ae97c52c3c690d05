// Tracing 100 levels on a 1000 x 1000 grid.
// Baseline: bench/contour_baseline.py (matplotlib's contour, lines only).
#include <cmath>

#include <benchmark/benchmark.h>

#include "terrain/contour_tracer.h"

namespace {

lw::TerrainGrid hill() {
  lw::TerrainGrid g;
  g.nx = g.ny = 1000;
  g.step = 1.0;
  g.z.resize(g.size());
  for (int j = 0; j < g.ny; ++j)
    for (int i = 0; i < g.nx; ++i)
      g.at(i, j) = 100.0 + 20.0 * std::sin(i / 90.0) * std::cos(j / 70.0) + 0.02 * i;
  return g;
}

std::vector<double> levels() {
  std::vector<double> l;
  for (int k = 0; k < 100; ++k) l.push_back(80.0 + k * 0.6);
  return l;
}

void BM_Trace100Levels1000x1000(benchmark::State& state) {
  const auto g = hill();
  const auto lv = levels();
  std::size_t lines = 0, points = 0;
  for (auto _ : state) {
    auto out = lw::trace_contours(g, lv);
    lines = points = 0;
    for (const auto& level : out)
      for (const auto& l : level) {
        ++lines;
        points += l.size();
      }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_Trace100Levels1000x1000)->Unit(benchmark::kMillisecond);

// One level at a time on a kept tracer (the terrace search's use).
void BM_TraceOneLevel1000x1000(benchmark::State& state) {
  const auto g = hill();
  lw::ContourTracer t(g);
  for (auto _ : state) benchmark::DoNotOptimize(t.trace(101.3).size());
}
BENCHMARK(BM_TraceOneLevel1000x1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

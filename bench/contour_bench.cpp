// Tracing 100 levels on a 1000 x 1000 grid.
// Baseline: bench/contour_baseline.py (GDAL's contour generator; contourpy
// and matplotlib's contour, lines only). With LW_CONTOUR_OUT set, the line
// count and total length of every level ("level lines length") are written
// to that file for the baseline to compare.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "bench_support.h"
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
  decltype(lw::trace_contours(g, lv)) out;
  for (auto _ : state) {
    out = lw::trace_contours(g, lv);
    benchmark::DoNotOptimize(out.data());
  }
  for (const auto& level : out)
    for (const auto& l : level) {
      ++lines;
      points += l.size();
    }
  lw::bench::require(__func__, out.size() == lv.size() && lines > 0 && points > lines, "no contour traced");
  if (const char* path = std::getenv("LW_CONTOUR_OUT")) {
    std::FILE* f = std::fopen(path, "w");
    for (std::size_t k = 0; f && k < out.size(); ++k) {
      double len = 0.0;
      for (const auto& l : out[k])
        for (std::size_t i = 1; i < l.size(); ++i) len += std::hypot(l[i].x - l[i - 1].x, l[i].y - l[i - 1].y);
      std::fprintf(f, "%.17g %zu %.17g\n", lv[k], out[k].size(), len);
    }
    if (f) std::fclose(f);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_Trace100Levels1000x1000)->Unit(benchmark::kMillisecond);

// One level at a time on a kept tracer (the terrace search's use).
void BM_TraceOneLevel1000x1000(benchmark::State& state) {
  const auto g = hill();
  lw::ContourTracer t(g);
  std::size_t lines = 0;
  for (auto _ : state) {
    lines = t.trace(101.3).size();
    benchmark::DoNotOptimize(lines);
  }
  lw::bench::require(__func__, lines > 0, "no contour at 101.3");
}
BENCHMARK(BM_TraceOneLevel1000x1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Planting rows at 0.5 m spacing (no beds, bearing 30 degrees, 1.5 m border
// offset) over a 200 ha plot outlined by 2 000 vertices.
// bench/planting_rows_baseline.py lays the same rows with shapely.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "bench_support.h"
#include "common/geos.h"
#include "pipeline/planting_rows.h"

namespace {

// A wavy outline of about 200 ha in metres; the same formula is used by the
// Python baseline.
lw::XYList plot_ring() {
  const int n = 2000;
  const double r_m = 794.5;
  lw::XYList ring;
  for (int i = 0; i < n; ++i) {
    const double t = 2.0 * std::numbers::pi * i / n;
    const double r = r_m * (1.0 + 0.12 * std::sin(7.0 * t) + 0.05 * std::cos(23.0 * t));
    ring.push_back({5000.0 + r * std::cos(t), 3000.0 + r * std::sin(t)});
  }
  ring.push_back(ring.front());
  return ring;
}

lw::PlantingRowParams params() {
  lw::PlantingRowParams p;
  p.angle = 30.0;
  p.bed_width = 0.0;
  p.row_spacing = p.center_dist = 0.5;
  p.edge_margin = 0.0;
  return p;
}

void report(benchmark::State& state, const lw::GeosContext& g, const GEOSGeometry* poly,
            const lw::PlotSweep& s) {
  lw::bench::require("planting rows", s.rows.size() > 1000 && s.total_len > 1e6,
                     std::to_string(s.rows.size()) + " rows laid");
  state.counters["area_ha"] = g.area(poly) / 10000.0;
  state.counters["rows"] = static_cast<double>(s.rows.size());
  state.counters["total_len_m"] = s.total_len;
}

// The sweep over a given inset: rotation, cutting every row line, rows back
// in the plan with their codes and lengths.
void BM_PlantingRows_Sweep(benchmark::State& state) {
  lw::GeosContext g;
  lw::GeomPtr poly = g.polygon(plot_ring());
  const lw::PlantingRowParams p = params();
  lw::GeomPtr inset = g.buffer(poly.get(), -p.offset_border, 16);
  const lw::BedLayout layout = lw::bed_layout(p);
  lw::PlotSweep s;
  for (auto _ : state) {
    s = lw::sweep_rows(g, poly.get(), inset.get(), p, layout);
    benchmark::DoNotOptimize(s.rows.data());
  }
  report(state, g, poly.get(), s);
}
BENCHMARK(BM_PlantingRows_Sweep)->Unit(benchmark::kMillisecond);

// The same with the inward offset of the outline made each time.
void BM_PlantingRows_WithInset(benchmark::State& state) {
  lw::GeosContext g;
  lw::GeomPtr poly = g.polygon(plot_ring());
  const lw::PlantingRowParams p = params();
  const lw::BedLayout layout = lw::bed_layout(p);
  lw::PlotSweep s;
  for (auto _ : state) {
    lw::GeomPtr inset = g.buffer(poly.get(), -p.offset_border, 16);
    s = lw::sweep_rows(g, poly.get(), inset.get(), p, layout);
    benchmark::DoNotOptimize(s.rows.data());
  }
  report(state, g, poly.get(), s);
}
BENCHMARK(BM_PlantingRows_WithInset)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

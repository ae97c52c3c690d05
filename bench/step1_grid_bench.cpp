// Step 1 grid sampling of a 100 ha plot outlined by 2 000 vertices at 2 m
// spacing. bench/step1_grid_baseline.py runs GDAL's RasterizeLayer with the
// pixel centres on the same nodes, and shapely's vectorised containment.
// A GEOS prepared-containment loop in C++ is measured here as well, for
// reference. With LW_STEP1_NODES_OUT set, the kept grid nodes (longitude,
// latitude as native doubles) are written to that file for the baseline to
// compare.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

#include "bench_support.h"
#include "common/geos.h"
#include "site_input/step1_sampling.h"

namespace {

// A wavy outline around (106.65, 11.2) of about 100 ha; the same formula is
// used by the Python baseline.
lw::XYList plot_ring() {
  const int n = 2000;
  const double lon0 = 106.65, lat0 = 11.2;
  const double r_m = 555.0;
  lw::XYList ring;
  for (int i = 0; i < n; ++i) {
    const double t = 2.0 * std::numbers::pi * i / n;
    const double r = r_m * (1.0 + 0.12 * std::sin(7.0 * t) + 0.05 * std::cos(23.0 * t));
    const double dx = r * std::cos(t), dy = r * std::sin(t);
    ring.push_back({lon0 + dx / (111320.0 * std::cos(lat0 * std::numbers::pi / 180.0)), lat0 + dy / 111132.0});
  }
  ring.push_back(ring.front());
  return ring;
}

void BM_GridSample_Sweep(benchmark::State& state) {
  const lw::XYList ring = plot_ring();
  size_t n = 0;
  lw::XYList pts;
  for (auto _ : state) {
    pts = lw::grid_sample(lw::GeomKind::Polygon, ring, 2.0);
    n = pts.size();
    benchmark::DoNotOptimize(pts.data());
  }
  lw::bench::require(__func__, n > ring.size() + 200000, "only " + std::to_string(n) + " points");
  if (const char* path = std::getenv("LW_STEP1_NODES_OUT")) {
    std::FILE* f = std::fopen(path, "wb");
    if (f) {
      std::fwrite(pts.data(), sizeof(lw::XY), n - ring.size(), f);
      std::fclose(f);
    }
  }
  state.counters["points"] = static_cast<double>(n);
  state.counters["grid_nodes_kept"] = static_cast<double>(n - ring.size());
}
BENCHMARK(BM_GridSample_Sweep)->Unit(benchmark::kMillisecond);

void BM_GridSample_GeosPreparedLoop(benchmark::State& state) {
  const lw::XYList ring = plot_ring();
  lw::GeosContext g;
  lw::GeomPtr poly = g.polygon(ring);
  const double lat_center = g.centroid(poly.get()).y;
  const double step_lat = 2.0 / 111132.0;
  const double step_lon = 2.0 / (111320.0 * std::cos(lat_center * (std::numbers::pi / 180.0)));
  auto b = g.bounds(poly.get());
  size_t kept = 0;
  for (auto _ : state) {
    lw::PreparedPtr prep = g.prepare(poly.get());
    kept = 0;
    const double ax = b.minx - step_lon, ay = b.miny - step_lat;
    const auto nx = static_cast<size_t>(std::ceil((b.maxx + step_lon - ax) / step_lon));
    const auto ny = static_cast<size_t>(std::ceil((b.maxy + step_lat - ay) / step_lat));
    for (size_t j = 0; j < ny; ++j)
      for (size_t k = 0; k < nx; ++k) {
        lw::GeomPtr p = g.point(ax + k * step_lon, ay + j * step_lat);
        if (GEOSPreparedContains_r(g.handle(), prep.get(), p.get()) == 1) ++kept;
      }
  }
  lw::bench::require(__func__, kept > 200000, "only " + std::to_string(kept) + " nodes kept");
  state.counters["grid_nodes_kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_GridSample_GeosPreparedLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

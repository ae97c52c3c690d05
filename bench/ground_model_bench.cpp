// Interpolating 100 000 scattered samples onto a 1000 x 1000 grid: linear
// over the Delaunay triangulation, then the nearest sample outside the hull.
// Baseline: bench/ground_model_baseline.py (scipy.interpolate.griddata), run
// pair by pair beside this binary. From100k makes the model and a new grid
// every time (what griddata does); Reused keeps both across calls, as a run
// does from one feature to the next. The limit line: CGAL's Delaunay
// triangulation of the same points alone (no heights kept, no merging of
// repeated points, no nearest-sample index, no grid).
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <benchmark/benchmark.h>

#include "bench_support.h"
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

// Every node of the grid filled with a height within the samples' range.
void require_filled(const char* who, const lw::TerrainGrid& g) {
  std::size_t bad = 0;
  for (double z : g.z)
    if (!(z >= 79.0 && z <= 141.0)) ++bad;
  lw::bench::require(who, g.size() > 1000u * 1000u && bad == 0,
                     std::to_string(bad) + " of " + std::to_string(g.size()) + " grid nodes not filled");
}

void BM_Triangulate100k(benchmark::State& state) {
  const auto s = samples(100000);
  std::size_t nodes = 0;
  for (auto _ : state) {
    lw::GroundModel gm(s);
    nodes = gm.node_count();
    benchmark::DoNotOptimize(nodes);
  }
  lw::bench::require(__func__, nodes == s.size(), std::to_string(nodes) + " nodes of " + std::to_string(s.size()));
}

void BM_CgalTriangulationAlone100k(benchmark::State& state) {
  using K = CGAL::Exact_predicates_inexact_constructions_kernel;
  const auto s = samples(100000);
  std::vector<K::Point_2> pts;
  for (const auto& p : s) pts.emplace_back(p.x, p.y);
  std::size_t vertices = 0, faces = 0;
  for (auto _ : state) {
    CGAL::Delaunay_triangulation_2<K> dt(pts.begin(), pts.end());
    vertices = dt.number_of_vertices();
    faces = dt.number_of_faces();
    benchmark::DoNotOptimize(faces);
  }
  lw::bench::require(__func__, vertices == s.size() && faces > vertices,
                     std::to_string(vertices) + " vertices, " + std::to_string(faces) + " faces");
  state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_CgalTriangulationAlone100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Triangulate100k)->Unit(benchmark::kMillisecond);

void BM_Grid1000x1000From100k(benchmark::State& state) {
  const auto s = samples(100000);
  lw::TerrainGrid last;
  for (auto _ : state) {
    lw::GroundModel gm(s);
    lw::TerrainGrid g = lw::grid_over_bounds(-10.0, -10.0, 1008.0, 1008.0, 1.018);
    gm.linear_then_nearest(g);
    benchmark::DoNotOptimize(g.z.data());
    last = std::move(g);
  }
  require_filled(__func__, last);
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
  require_filled(__func__, g);
}
BENCHMARK(BM_GridFill1000x1000Reused)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

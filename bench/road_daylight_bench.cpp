// The daylight search of a 5 km road over a site of 200 000 ground samples:
// the nearest-sample index built once for the road, then the pavement edges
// and both daylight points of every road sample (about 5 100 samples).
// Baseline: bench/road_daylight_baseline.py (scipy cKDTree, the same search
// with every step's lookup batched per side).
#include <cmath>
#include <cstdio>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "drawing/line_sampling.h"
#include "pipeline/road_3d.h"
#include "terrain/nearest_sample.h"

namespace {

// The same site and road as the baseline: a jittered grid of 1600 x 125
// samples over 5200 x 400 m and a road waving along it.
double jitter(double k) {
  const double s = std::sin(k * 12.9898) * 43758.5453;
  return s - std::floor(s) - 0.5;
}

lw::XYZList site() {
  lw::XYZList s;
  s.reserve(200000);
  for (int j = 0; j < 125; ++j)
    for (int i = 0; i < 1600; ++i) {
      const double k = j * 1600 + i;
      const double x = i * 3.25 + 2.0 * jitter(k), y = j * 3.2 + 2.0 * jitter(k + 0.5);
      const double z = 100.0 + 30.0 * std::sin(x / 300.0) * std::cos(y / 150.0) + 0.01 * x +
                       5.0 * std::sin(x / 37.0 + y / 23.0);
      s.push_back({x, y, z});
    }
  return s;
}

lw::XYList road_line() {
  lw::XYList v;
  for (double x = 100.0; x <= 5100.0; x += 50.0) v.push_back({x, 200.0 + 60.0 * std::sin(x / 400.0)});
  return v;
}

struct Setup {
  lw::XYZList samples = site();
  lw::XYZList center;
  Setup() {
    const lw::NearestSampleIndex idx(samples);
    const lw::XYList pts = lw::resample_line(road_line(), 1.0);
    const std::vector<double> d = lw::cumulative_distances(pts);
    for (std::size_t i = 0; i < pts.size(); ++i)
      center.push_back({pts[i].x, pts[i].y, idx.height_at(pts[i].x, pts[i].y) + 3.0 * std::sin(d[i] / 200.0)});
  }
};

const Setup& setup() {
  static const Setup s;
  return s;
}

lw::RoadParams params() {
  lw::RoadParams p;
  p.width = 5.0;
  p.slope = 1.5;
  return p;
}

void BM_RoadDaylight5km(benchmark::State& state) {
  const Setup& s = setup();
  double checksum = 0;
  int fallback = 0;
  for (auto _ : state) {
    const lw::NearestSampleIndex ground(s.samples);
    lw::RoadLines road;
    road.center = s.center;
    lw::road_edges(road, params(), ground);
    checksum = 0;
    for (const auto* line : {&road.day_left, &road.day_right})
      for (const lw::XYZ& p : *line) checksum += p.x + p.y + p.z;
    fallback = road.fallback_points;
    benchmark::DoNotOptimize(checksum);
  }
  lw::bench::require(__func__, s.center.size() > 5000 && checksum > 0, "no daylight points");
  state.counters["samples"] = static_cast<double>(s.center.size());
  state.counters["fallback"] = fallback;
  state.SetLabel("checksum " + std::to_string(checksum));
}
BENCHMARK(BM_RoadDaylight5km)->Unit(benchmark::kMillisecond);

void BM_RoadDaylight5kmSearchOnly(benchmark::State& state) {
  const Setup& s = setup();
  const lw::NearestSampleIndex ground(s.samples);
  std::size_t left = 0, right = 0;
  for (auto _ : state) {
    lw::RoadLines road;
    road.center = s.center;
    lw::road_edges(road, params(), ground);
    benchmark::DoNotOptimize(road.day_left.data());
    left = road.day_left.size();
    right = road.day_right.size();
  }
  lw::bench::require(__func__, left > 0 && right > 0,
                     "daylight lines of " + std::to_string(left) + " and " + std::to_string(right) + " points");
}
BENCHMARK(BM_RoadDaylight5kmSearchOnly)->Unit(benchmark::kMillisecond);

void BM_NearestIndexBuild200k(benchmark::State& state) {
  const Setup& s = setup();
  std::size_t size = 0;
  for (auto _ : state) {
    const lw::NearestSampleIndex ground(s.samples);
    size = ground.size();
    benchmark::DoNotOptimize(size);
  }
  lw::bench::require(__func__, size == s.samples.size(), "the index holds " + std::to_string(size) + " samples");
}
BENCHMARK(BM_NearestIndexBuild200k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

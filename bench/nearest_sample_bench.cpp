// Nearest-sample queries of the ground model over a raster-like sample set
// (900 x 900 samples 6 m apart, 810 000 samples): queries on a 2 m grid over
// a 1 km plot inside the samples, and over the same plot half outside them.
// "Buckets" is the earlier cell-ring search, kept here only as the before
// figure. The fine grid of the plot filled by the ground model shows the
// search in its use. Baseline: bench/nearest_sample_baseline.py (scipy cKDTree).
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "terrain/ground_model.h"
#include "terrain/nearest_index.h"

namespace {

lw::XYZList raster_samples() {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> jitter(-0.01, 0.01);
  lw::XYZList s;
  s.reserve(900 * 900);
  for (int j = 0; j < 900; ++j)
    for (int i = 0; i < 900; ++i) s.push_back({i * 6.0 + jitter(rng), j * 6.0 + jitter(rng), 100.0 + 0.01 * i});
  return s;
}

// A 1000 m x 1000 m plot on a 2 m grid whose lower-left corner is (x0, y0).
lw::XYList plot_grid(double x0, double y0) {
  lw::XYList q;
  q.reserve(501 * 501);
  for (int j = 0; j <= 500; ++j)
    for (int i = 0; i <= 500; ++i) q.push_back({x0 + 2.0 * i, y0 + 2.0 * j});
  return q;
}

// The earlier search: a square cell grid, rings of cells around the query's
// clamped cell until no closer sample can lie further out.
class Buckets {
 public:
  explicit Buckets(const lw::XYZList& nodes) : nodes_(nodes) {
    double minx = nodes[0].x, maxx = minx, miny = nodes[0].y, maxy = miny;
    for (const auto& n : nodes) {
      minx = std::min(minx, n.x), maxx = std::max(maxx, n.x);
      miny = std::min(miny, n.y), maxy = std::max(maxy, n.y);
    }
    const double w = std::max(maxx - minx, 1e-9), h = std::max(maxy - miny, 1e-9);
    const double cells = std::max(1.0, static_cast<double>(nodes.size()) / 2.0);
    cell_ = std::max(std::sqrt(w * h / cells), std::max(w, h) / 4096.0);
    x0_ = minx, y0_ = miny;
    nx_ = std::max(1, std::min(4096, static_cast<int>(w / cell_) + 1));
    ny_ = std::max(1, std::min(4096, static_cast<int>(h / cell_) + 1));
    start_.assign(static_cast<size_t>(nx_) * ny_ + 1, 0);
    std::vector<int> cell_of(nodes.size());
    for (size_t k = 0; k < nodes.size(); ++k) ++start_[(cell_of[k] = bucket(nodes[k].x, nodes[k].y)) + 1];
    for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    order_.resize(nodes.size());
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    for (size_t k = 0; k < nodes.size(); ++k) order_[fill[cell_of[k]]++] = static_cast<int>(k);
  }
  double nearest(double x, double y) const {
    const int ci = ci_(x), cj = cj_(y);
    const double ox = std::max({0.0, x0_ - x, x - (x0_ + nx_ * cell_)});
    const double oy = std::max({0.0, y0_ - y, y - (y0_ + ny_ * cell_)});
    const double outside = std::hypot(ox, oy);
    double best = std::numeric_limits<double>::infinity();
    int best_k = -1;
    auto scan = [&](int i, int j) {
      if (i < 0 || j < 0 || i >= nx_ || j >= ny_) return;
      const int c = j * nx_ + i;
      for (int k = start_[c]; k < start_[c + 1]; ++k) {
        const auto& n = nodes_[order_[k]];
        const double d = (n.x - x) * (n.x - x) + (n.y - y) * (n.y - y);
        if (d < best || (d == best && order_[k] < best_k)) best = d, best_k = order_[k];
      }
    };
    for (int r = 0; r <= std::max(nx_, ny_); ++r) {
      const double reach = std::max(outside, (r - 1) * cell_);
      if (best_k >= 0 && reach > 0 && reach * reach > best) break;
      if (r == 0) {
        scan(ci, cj);
        continue;
      }
      for (int i = ci - r; i <= ci + r; ++i) scan(i, cj - r), scan(i, cj + r);
      for (int j = cj - r + 1; j <= cj + r - 1; ++j) scan(ci - r, j), scan(ci + r, j);
    }
    return nodes_[best_k].z;
  }

 private:
  int ci_(double x) const { return std::clamp(static_cast<int>(std::floor((x - x0_) / cell_)), 0, nx_ - 1); }
  int cj_(double y) const { return std::clamp(static_cast<int>(std::floor((y - y0_) / cell_)), 0, ny_ - 1); }
  int bucket(double x, double y) const { return cj_(y) * nx_ + ci_(x); }
  const lw::XYZList& nodes_;
  double x0_, y0_, cell_;
  int nx_, ny_;
  std::vector<int> start_, order_;
};

const lw::XYZList& samples() {
  static const lw::XYZList s = raster_samples();
  return s;
}

void BM_KdTree(benchmark::State& state, double x0, double y0) {
  const lw::NearestIndex index(samples());
  const lw::XYList q = plot_grid(x0, y0);
  double sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (const auto& p : q) sum += samples()[static_cast<size_t>(index.nearest(p.x, p.y))].z;
    benchmark::DoNotOptimize(sum);
  }
  // Every sample's height lies in [100, 109).
  lw::bench::require(__func__, sum >= 100.0 * q.size() && sum < 109.0 * q.size(), "heights out of the samples' range");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(q.size()));
}

// The earlier search over every 50th query of the plot (all of them would
// take minutes half outside).
void BM_Buckets(benchmark::State& state, double x0, double y0) {
  const Buckets b(samples());
  const lw::XYList all = plot_grid(x0, y0);
  lw::XYList q;
  for (size_t k = 0; k < all.size(); k += 50) q.push_back(all[k]);
  double sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (const auto& p : q) sum += b.nearest(p.x, p.y);
    benchmark::DoNotOptimize(sum);
  }
  lw::bench::require(__func__, sum >= 100.0 * q.size() && sum < 109.0 * q.size(), "heights out of the samples' range");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(q.size()));
}

// The fine grid of the plot filled by the ground model (linear inside the
// samples' hull, the nearest sample outside it): about the same time inside
// and half outside.
void BM_FineGrid(benchmark::State& state, double x0, double y0) {
  static const lw::GroundModel ground(samples());
  std::size_t filled = 0, nodes = 0;
  for (auto _ : state) {
    lw::TerrainGrid g = lw::grid_over_bounds(x0, y0, x0 + 1000.0, y0 + 1000.0, 2.0);
    ground.linear_then_nearest(g);
    benchmark::DoNotOptimize(g.z.data());
    nodes = g.z.size();
    filled = static_cast<std::size_t>(std::count_if(g.z.begin(), g.z.end(), [](double z) { return z >= 99.0; }));
  }
  lw::bench::require(__func__, nodes > 0 && filled == nodes, std::to_string(nodes - filled) + " nodes not filled");
}

void BM_BuildIndex810k(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    lw::NearestIndex index(samples());
    size = index.size();
    benchmark::DoNotOptimize(size);
  }
  lw::bench::require(__func__, size == samples().size(), "the index holds " + std::to_string(size) + " samples");
}

// Plot inside: (2000, 2000); half outside: its west half beyond x = 0.
BENCHMARK_CAPTURE(BM_KdTree, plot_inside, 2000.0, 2000.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KdTree, plot_half_outside, -500.0, 2000.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KdTree, plot_2km_outside, -3000.0, 2000.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Buckets, plot_inside, 2000.0, 2000.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Buckets, plot_half_outside, -500.0, 2000.0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_FineGrid, plot_inside, 2000.0, 2000.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FineGrid, plot_half_outside, -500.0, 2000.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildIndex810k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

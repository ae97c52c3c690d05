#include "terrain/nearest_sample.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numbers.h"
#include "terrain/terrain_grid.h"

namespace lw {

NearestSampleIndex::NearestSampleIndex(const XYZList& samples) {
  auto kept = [](const XYZ& p) { return std::isfinite(p.x) && std::isfinite(p.y) && !std::isnan(p.z); };
  std::size_t n = 0;
  double minx = 0, maxx = 0, miny = 0, maxy = 0;
  for (const XYZ& p : samples) {
    if (!kept(p)) continue;
    if (n++ == 0) {
      minx = maxx = p.x;
      miny = maxy = p.y;
    }
    minx = std::min(minx, p.x);
    maxx = std::max(maxx, p.x);
    miny = std::min(miny, p.y);
    maxy = std::max(maxy, p.y);
  }
  if (n == 0) return;
  // Square cells, about two samples per cell, at most 4096 cells a side.
  const double w = std::max(maxx - minx, 1e-9), h = std::max(maxy - miny, 1e-9);
  const double cells = std::max(1.0, static_cast<double>(n) / 2.0);
  cell_ = std::max(std::sqrt(w * h / cells), std::max(w, h) / 4096.0);
  // Samples are projected metres: spans whose area or cell side overflow
  // cannot be projected ground and would make cell indices of no value.
  if (!std::isfinite(w * h) || !std::isfinite(cell_) || !(cell_ > 0.0))
    throw TerrainError("các điểm cao độ trải quá rộng (" + num_text(w) + " x " + num_text(h) +
                       " m), không phải tọa độ mét của một hệ chiếu");
  x0_ = minx;
  y0_ = miny;
  nx_ = std::clamp(static_cast<int>(w / cell_) + 1, 1, 4096);
  ny_ = std::clamp(static_cast<int>(h / cell_) + 1, 1, 4096);
  // Counting sort of the samples by cell (stable: given order within a cell).
  start_.assign(static_cast<std::size_t>(nx_) * ny_ + 1, 0);
  std::vector<int> cell_of(samples.size(), -1);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    if (!kept(samples[k])) continue;
    cell_of[k] = cell_j(samples[k].y) * nx_ + cell_i(samples[k].x);
    ++start_[cell_of[k] + 1];
  }
  for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  order_.resize(n);
  sorted_.resize(n);
  std::vector<int> fill(start_.begin(), start_.end() - 1);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    if (cell_of[k] < 0) continue;
    const int slot = fill[cell_of[k]]++;
    order_[slot] = static_cast<int>(k);
    sorted_[slot] = samples[k];
  }
}

int NearestSampleIndex::cell_i(double x) const {
  const double f = std::floor((x - x0_) / cell_);
  return f <= 0 ? 0 : f >= nx_ - 1 ? nx_ - 1 : static_cast<int>(f);
}
int NearestSampleIndex::cell_j(double y) const {
  const double f = std::floor((y - y0_) / cell_);
  return f <= 0 ? 0 : f >= ny_ - 1 ? ny_ - 1 : static_cast<int>(f);
}

std::size_t NearestSampleIndex::slot_of_nearest(double x, double y) const {
  if (sorted_.empty()) throw TerrainError("không có điểm cao độ nào");
  if (!std::isfinite(x) || !std::isfinite(y))
    throw TerrainError("không tìm được điểm cao độ gần nhất: toạ độ không hợp lệ");
  const int ci = cell_i(x), cj = cell_j(y);
  // The query may lie outside the grid: distance from it to the grid block.
  const double ox = std::max({0.0, x0_ - x, x - (x0_ + nx_ * cell_)});
  const double oy = std::max({0.0, y0_ - y, y - (y0_ + ny_ * cell_)});
  const double outside = std::hypot(ox, oy);
  double best = std::numeric_limits<double>::infinity();
  int best_k = -1;  // slot of the best so far
  auto scan = [&](int i, int j) {
    const int c = j * nx_ + i;
    for (int s = start_[c]; s < start_[c + 1]; ++s) {
      const double ddx = sorted_[s].x - x, ddy = sorted_[s].y - y;
      const double d = ddx * ddx + ddy * ddy;
      if (!std::isfinite(d))
        throw TerrainError("không tìm được điểm cao độ gần nhất: điểm hỏi quá xa các điểm cao độ");
      if (d < best || (d == best && order_[s] < order_[best_k])) {
        best = d;
        best_k = s;
      }
    }
  };
  const int max_ring = std::max(nx_, ny_);
  for (int r = 0; r <= max_ring; ++r) {
    // The query's nearest point of the grid block lies in the query's cell,
    // so a sample of ring r lies at least (r - 1) cells from that point, and
    // (the block being convex) sqrt(outside^2 + that^2) from the query.
    if (best_k >= 0 && r > 0) {
      const double inner = (r - 1) * cell_;
      if (outside * outside + inner * inner > best) break;
    }
    const int i0 = ci - r, i1 = ci + r, j0 = cj - r, j1 = cj + r;
    for (int i = std::max(i0, 0); i <= std::min(i1, nx_ - 1); ++i) {
      if (j0 >= 0) scan(i, j0);
      if (r > 0 && j1 < ny_) scan(i, j1);
    }
    for (int j = std::max(j0 + 1, 0); j <= std::min(j1 - 1, ny_ - 1); ++j) {
      if (i0 >= 0) scan(i0, j);
      if (r > 0 && i1 < nx_) scan(i1, j);
    }
  }
  return static_cast<std::size_t>(best_k);
}

}  // namespace lw

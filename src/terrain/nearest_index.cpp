#include "terrain/nearest_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lw {

namespace {
constexpr std::size_t kLeafSize = 8;
constexpr std::uint8_t kLeaf = 2;
}  // namespace

NearestIndex::NearestIndex(const std::vector<XY>& points) { build(points); }
NearestIndex::NearestIndex(const std::vector<XYZ>& points) { build(points); }

template <class P>
void NearestIndex::build(const std::vector<P>& points) {
  pts_.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i)
    if (std::isfinite(points[i].x) && std::isfinite(points[i].y))
      pts_.push_back({points[i].x, points[i].y, static_cast<std::int64_t>(i)});
  if (pts_.empty()) return;
  minx_ = maxx_ = pts_[0].x;
  miny_ = maxy_ = pts_[0].y;
  for (const Entry& e : pts_) {
    minx_ = std::min(minx_, e.x);
    maxx_ = std::max(maxx_, e.x);
    miny_ = std::min(miny_, e.y);
    maxy_ = std::max(maxy_, e.y);
  }
  // A complete binary tree over ranges halved at their middle: its depth is
  // ceil(log2(n / leaf)), so the heap holds fewer than 4 n / leaf nodes.
  std::size_t leaves = 1;
  while (leaves * kLeafSize < pts_.size()) leaves *= 2;
  split_.assign(2 * leaves, 0.0);
  axis_.assign(2 * leaves, kLeaf);
  split(0, 0, pts_.size());
}

void NearestIndex::split(std::size_t node, std::size_t lo, std::size_t hi) {
  // Recursion depth is the tree depth (about 40 for any memory there is).
  if (hi - lo <= kLeafSize || 2 * node + 2 >= axis_.size()) {
    axis_[node] = kLeaf;
    return;
  }
  double minx = pts_[lo].x, maxx = minx, miny = pts_[lo].y, maxy = miny;
  for (std::size_t k = lo + 1; k < hi; ++k) {
    minx = std::min(minx, pts_[k].x);
    maxx = std::max(maxx, pts_[k].x);
    miny = std::min(miny, pts_[k].y);
    maxy = std::max(maxy, pts_[k].y);
  }
  const std::uint8_t axis = (maxx - minx) >= (maxy - miny) ? 0 : 1;
  const std::size_t mid = lo + (hi - lo) / 2;
  auto key = [axis](const Entry& e) { return axis == 0 ? e.x : e.y; };
  std::nth_element(pts_.begin() + static_cast<std::ptrdiff_t>(lo), pts_.begin() + static_cast<std::ptrdiff_t>(mid),
                   pts_.begin() + static_cast<std::ptrdiff_t>(hi),
                   [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
  // [lo, mid) holds coordinates <= split, [mid, hi) coordinates >= split.
  axis_[node] = axis;
  split_[node] = key(pts_[mid]);
  split(2 * node + 1, lo, mid);
  split(2 * node + 2, mid, hi);
}

std::ptrdiff_t NearestIndex::search(double x, double y, std::size_t* examined) const {
  if (examined) *examined = 0;
  if (pts_.empty() || !std::isfinite(x) || !std::isfinite(y)) return -1;
  double best = std::numeric_limits<double>::infinity();
  std::int64_t best_id = -1;

  // A subtree waiting to be searched, with the query's offsets from its cell
  // along x and y; no point of it lies nearer than `bound` (squared). The
  // offsets only grow towards the leaves, and the rounded squared distance
  // of any point of the cell is never below the rounded bound.
  struct Pending {
    std::size_t node, lo, hi;
    double off[2];
    double bound;
  };
  // The stack holds at most one far side per level: the depth bounds it.
  Pending stack[128];
  int top = 0;
  // The root cell is the points' bounding box: a query outside it starts
  // with its distance to the box, which is what lets the search stop early.
  const double ox = std::max({0.0, minx_ - x, x - maxx_}), oy = std::max({0.0, miny_ - y, y - maxy_});
  stack[top++] = {0, 0, pts_.size(), {ox, oy}, ox * ox + oy * oy};
  while (top > 0) {
    Pending p = stack[--top];
    // Strict: a subtree exactly at the best distance may hold a lower index.
    if (p.bound > best) continue;
    for (;;) {
      const std::uint8_t axis = axis_[p.node];
      if (axis == kLeaf) {
        if (examined) *examined += p.hi - p.lo;
        for (std::size_t k = p.lo; k < p.hi; ++k) {
          const Entry& e = pts_[k];
          const double d = (e.x - x) * (e.x - x) + (e.y - y) * (e.y - y);
          if (d < best || (d == best && (best_id < 0 || e.id < best_id))) {
            best = d;
            best_id = e.id;
          }
        }
        break;
      }
      const std::size_t mid = p.lo + (p.hi - p.lo) / 2;
      const double diff = (axis == 0 ? x : y) - split_[p.node];
      Pending left{2 * p.node + 1, p.lo, mid, {p.off[0], p.off[1]}, p.bound};
      Pending right{2 * p.node + 2, mid, p.hi, {p.off[0], p.off[1]}, p.bound};
      Pending& near = diff < 0 ? left : right;
      Pending& far = diff < 0 ? right : left;
      far.off[axis] = std::fabs(diff);
      far.bound = far.off[0] * far.off[0] + far.off[1] * far.off[1];
      if (far.bound <= best) stack[top++] = far;
      p = near;
    }
  }
  return static_cast<std::ptrdiff_t>(best_id);
}

}  // namespace lw

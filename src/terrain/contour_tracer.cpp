/*
 * Traces contour lines through a height grid by finding the cells a level crosses and walking from
 * cell to cell over the crossed edges. cell_info() gives a cell's height range and missing corner,
 * cell_segments() turns the cell into edge pairs, and edge_point() places a crossing on an edge.
 * trace() and trace_all() gather the crossing cells in different ways, and both pass them to
 * trace_cells(), which joins the segments into lines. The marks in used_ are shared between calls,
 * so one tracer must not trace from two threads at once.
 */
#include "terrain/contour_tracer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace lw {

namespace {
constexpr std::uint8_t kNone = 4;      // all four corners known
constexpr std::uint8_t kSkip = 5;      // two or more corners missing
constexpr std::uint8_t kDiag = 4;      // edge code of the diagonal
}  // namespace

ContourTracer::ContourTracer(const TerrainGrid& grid) : g_(grid) {
  // A grid that is too small or has a wrong-sized z leaves the cell counts at 0; trace() and
  // trace_all() then return no lines and crossing_cells() counts nothing.
  if (grid.nx < 2 || grid.ny < 2 || grid.z.size() != grid.size()) return;
  ncx_ = grid.nx - 1;
  ncy_ = grid.ny - 1;
}

int ContourTracer::cell_info(int cell, double& lo, double& hi) const {
  const int i = cell % ncx_, j = cell / ncx_;
  const double* r0 = g_.z.data() + static_cast<std::size_t>(j) * g_.nx + i;
  const double* r1 = r0 + g_.nx;
  // Corners run counter-clockwise from SW. A row has one cell fewer than it has nodes: with nx =
  // 4, cell 4 is i = 1, j = 1, and its corners are nodes 5, 6, 10 and 9.
  const double c[4] = {r0[0], r0[1], r1[1], r1[0]};
  if (!(std::isnan(c[0]) || std::isnan(c[1]) || std::isnan(c[2]) || std::isnan(c[3]))) {
    lo = std::min(std::min(c[0], c[1]), std::min(c[2], c[3]));
    hi = std::max(std::max(c[0], c[1]), std::max(c[2], c[3]));
    return kNone;
  }
  int known = 0, miss = kNone;
  lo = std::numeric_limits<double>::infinity();
  hi = -lo;
  for (int k = 0; k < 4; ++k) {
    if (std::isnan(c[k])) {
      miss = k;
      continue;
    }
    ++known;
    lo = std::min(lo, c[k]);
    hi = std::max(hi, c[k]);
  }
  // With no known corner the range is still inverted (lo infinite, hi minus infinity), so callers
  // check for kSkip before using it.
  return known < 3 ? kSkip : miss;
}

// Segments of one cell at `level` as pairs of crossed edges; 0, 1 or 2.
int ContourTracer::cell_segments(int cell, double level, Seg out[2]) const {
  const int i = cell % ncx_, j = cell / ncx_;
  const double* r0 = g_.z.data() + static_cast<std::size_t>(j) * g_.nx;
  const double* r1 = r0 + g_.nx;
  const double c[4] = {r0[i], r0[i + 1], r1[i + 1], r1[i]};
  double lo, hi;
  const int miss = cell_info(cell, lo, hi);
  if (miss == kSkip) return 0;
  if (miss == kNone) {
    const int bits = (c[0] > level) | ((c[1] > level) << 1) | ((c[2] > level) << 2) | ((c[3] > level) << 3);
    switch (bits) {
      case 0:
      case 15:
        return 0;
      case 1: case 14: out[0] = {3, 0}; return 1;   // SW corner
      case 2: case 13: out[0] = {0, 1}; return 1;   // SE corner
      case 4: case 11: out[0] = {1, 2}; return 1;   // NE corner
      case 8: case 7: out[0] = {2, 3}; return 1;    // NW corner
      case 3: case 12: out[0] = {3, 1}; return 1;   // across, west-east
      case 6: case 9: out[0] = {0, 2}; return 1;    // across, south-north
      case 5: case 10: {
        // Heights 10, 0, 10, 0 at level 4 give bits 5 and mean 5, so the SE and NW corners are cut
        // off and the high corners stay joined; at level 6 the SW and NE corners are cut off
        // instead. The order in `out` must stay fixed, because used_ marks a segment by its slot.
        const bool centre_above = 0.25 * (c[0] + c[1] + c[2] + c[3]) > level;
        // Cut off the corners on the centre's other side.
        const bool cut_sw_ne = (bits == 5) != centre_above;
        if (cut_sw_ne) {
          out[0] = {3, 0};
          out[1] = {1, 2};
        } else {
          out[0] = {0, 1};
          out[1] = {2, 3};
        }
        return 2;
      }
    }
    return 0;
  }
  // Triangle of the three known corners; corner m is missing.
  const int m = miss;
  const int p = (m + 1) & 3, q = (m + 2) & 3, r = (m + 3) & 3;
  const bool bp = c[p] > level, bq = c[q] > level, br = c[r] > level;
  // Cell edge k joins corners k and k+1: edge p joins p-q, edge q joins q-r.
  const bool xpq = bp != bq, xqr = bq != br, xrp = br != bp;
  if (!(xpq || xqr || xrp)) return 0;
  // Going round three corners, the side changes either not at all or exactly twice, so one segment
  // is enough. Where only one known edge is crossed, the other end lies on the diagonal.
  if (xpq && xqr) out[0] = {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(q)};
  else if (xpq) out[0] = {static_cast<std::uint8_t>(p), kDiag};
  else out[0] = {static_cast<std::uint8_t>(q), kDiag};
  return 1;
}

XY ContourTracer::edge_point(int cell, int edge, double level) const {
  const int i = cell % ncx_, j = cell / ncx_;
  // Corner k of the cell as node offsets; edges run from the lower node.
  static constexpr int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
  int a, b;
  switch (edge) {
    // These four edges are taken west to east or south to north, so the two cells sharing one
    // compute exactly the same point.
    case 0: a = 0; b = 1; break;
    case 1: a = 1; b = 2; break;
    case 2: a = 3; b = 2; break;
    case 3: a = 0; b = 3; break;
    default: {
      double lo, hi;
      const int m = cell_info(cell, lo, hi);
      a = (m + 1) & 3;
      b = (m + 3) & 3;
      if (a > b) std::swap(a, b);
    }
  }
  const int ia = i + di[a], ja = j + dj[a], ib = i + di[b], jb = j + dj[b];
  const double za = g_.at(ia, ja), zb = g_.at(ib, jb);
  // Needs a crossed edge: its ends lie on different sides of the level, so zb - za is not zero.
  // Heights 10 and 20 at level 15 give t = 0.5.
  const double t = (level - za) / (zb - za);
  const double xa = g_.x(ia), ya = g_.y(ja), xb = g_.x(ib), yb = g_.y(jb);
  return {xa + t * (xb - xa), ya + t * (yb - ya)};
}

// Appends the lines to `out`. `cells` has to hold every crossing cell of the level, since the walk
// also marks cells beyond the current one and only listed cells are cleared at the end.
void ContourTracer::trace_cells(const int* cells, std::size_t n, double level, std::vector<XYList>& out) {
  if (used_.empty()) used_.assign(2 * static_cast<std::size_t>(ncx_) * ncy_, 0);
  Seg segs[2];
  // Follows the line from `cell`, leaving through `edge`, appending points.
  // Returns true when it came back to (start_cell, start_slot).
  auto follow = [&](int cell, int edge, int start_cell, int start_slot, XYList& pts) -> bool {
    for (;;) {
      const int i = cell % ncx_, j = cell / ncx_;
      int next, entry;
      // `entry` is the same edge seen from the neighbour: leaving through N (2) enters through S
      // (0). The grid border and the diagonal lead to no neighbour and end the line.
      switch (edge) {
        case 0: if (j == 0) return false; next = cell - ncx_; entry = 2; break;
        case 1: if (i + 1 >= ncx_) return false; next = cell + 1; entry = 3; break;
        case 2: if (j + 1 >= ncy_) return false; next = cell + ncx_; entry = 0; break;
        case 3: if (i == 0) return false; next = cell - 1; entry = 1; break;
        default: return false;
      }
      const int ns = cell_segments(next, level, segs);
      int slot = -1, other = 0;
      for (int s = 0; s < ns; ++s) {
        if (segs[s].a == entry) { slot = s; other = segs[s].b; break; }
        if (segs[s].b == entry) { slot = s; other = segs[s].a; break; }
      }
      if (slot < 0) return false;
      // Tested before the used mark: the start segment is already marked, and a closed line would
      // otherwise be taken for an open one.
      if (next == start_cell && slot == start_slot) {
        pts.back() = pts.front();  // the crossing we left the start through
        return true;
      }
      std::uint8_t& st = used_[2 * static_cast<std::size_t>(next) + slot];
      if (st) return false;
      st = 1;
      pts.push_back(edge_point(next, other, level));
      cell = next;
      edge = other;
    }
  };
  for (std::size_t k = 0; k < n; ++k) {
    const int cell = cells[k];
    // Kept apart from `segs`, which follow() overwrites.
    Seg own[2];
    const int ns = cell_segments(cell, level, own);
    for (int s = 0; s < ns; ++s) {
      std::uint8_t& st = used_[2 * static_cast<std::size_t>(cell) + s];
      if (st) continue;
      st = 1;
      XYList fwd{edge_point(cell, own[s].a, level), edge_point(cell, own[s].b, level)};
      if (follow(cell, own[s].b, cell, s, fwd)) {
        out.push_back(std::move(fwd));
        continue;
      }
      // The line is open, so its other half is walked from the first point. With fwd P0, P1 and
      // back P0, Q1, Q2 the result is Q2, Q1, P0, P1; pop_back drops the doubled P0.
      XYList back{fwd.front()};
      follow(cell, own[s].a, cell, s, back);
      if (back.size() > 1) {
        std::reverse(back.begin(), back.end());
        back.pop_back();
        back.insert(back.end(), fwd.begin(), fwd.end());
        out.push_back(std::move(back));
      } else {
        out.push_back(std::move(fwd));
      }
    }
  }
  // Every segment used at this level lies in one of its crossing cells.
  for (std::size_t k = 0; k < n; ++k) {
    used_[2 * static_cast<std::size_t>(cells[k])] = 0;
    used_[2 * static_cast<std::size_t>(cells[k]) + 1] = 0;
  }
}

void ContourTracer::build_blocks() {
  // Rounded up so that a short last run counts: 33 cells in a row give 3 runs.
  nbx_ = (ncx_ + kBlock - 1) / kBlock;
  nby_ = ncy_;
  // The inverted start range matches no level, so a run without a traceable cell is passed over.
  block_lo_.assign(static_cast<std::size_t>(nbx_) * nby_, std::numeric_limits<double>::infinity());
  block_hi_.assign(block_lo_.size(), -std::numeric_limits<double>::infinity());
  double lo, hi;
  for (int j = 0; j < ncy_; ++j)
    for (int i = 0; i < ncx_; ++i) {
      if (cell_info(j * ncx_ + i, lo, hi) == kSkip) continue;
      const std::size_t b = static_cast<std::size_t>(j) * nbx_ + i / kBlock;
      block_lo_[b] = std::min(block_lo_[b], lo);
      block_hi_[b] = std::max(block_hi_[b], hi);
    }
}

std::vector<XYList> ContourTracer::trace(double level) {
  std::vector<XYList> out;
  if (ncx_ == 0 || std::isnan(level)) return out;
  if (block_lo_.empty()) build_blocks();
  // The crossing cells in row-major order, visiting only the runs of cells
  // whose height range holds the level.
  std::vector<int> cells;
  double lo, hi;
  for (int j = 0; j < ncy_; ++j)
    for (int bi = 0; bi < nbx_; ++bi) {
      const std::size_t b = static_cast<std::size_t>(j) * nbx_ + bi;
      // Half-open like the corner test, where a height equal to the level counts as below: a run
      // from 10 to 20 is visited for level 10 but not for level 20.
      if (!(block_lo_[b] <= level && block_hi_[b] > level)) continue;
      const int i1 = std::min(ncx_, (bi + 1) * kBlock);
      for (int i = bi * kBlock; i < i1; ++i) {
        const int c = j * ncx_ + i;
        if (cell_info(c, lo, hi) != kSkip && lo <= level && hi > level) cells.push_back(c);
      }
    }
  trace_cells(cells.data(), cells.size(), level, out);
  return out;
}

std::vector<std::vector<XYList>> ContourTracer::trace_all(const std::vector<double>& levels) {
  std::vector<std::vector<XYList>> out(levels.size());
  if (ncx_ == 0 || levels.empty()) return out;
  // Sorted order of the usable levels.
  std::vector<int> order;
  for (int k = 0; k < static_cast<int>(levels.size()); ++k)
    if (!std::isnan(levels[k])) order.push_back(k);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return levels[a] < levels[b]; });
  std::vector<double> sorted(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) sorted[k] = levels[order[k]];
  // Bucket the cells by the sorted levels they cross: cmin <= level < cmax.
  // One pass finds each crossing cell's first level and count.
  struct Span {
    int cell;
    std::uint32_t first, count;
  };
  std::vector<Span> spans;
  if (sorted.empty()) return out;
  const int n = ncx_ * ncy_;
  std::vector<std::size_t> start(sorted.size() + 1, 0);
  const double lowest = sorted.front(), highest = sorted.back();
  for (int c = 0; c < n; ++c) {
    double lo, hi;
    if (cell_info(c, lo, hi) == kSkip) continue;
    if (!(hi > lo) || hi <= lowest || lo > highest) continue;
    // With levels 0, 5, 10, 15 and a cell from 4 to 11, the first level is index 1, the loop
    // counts 5 and 10 in start[2] and start[3], and the span is {c, 1, 2}. Counting one slot up
    // lets the running sum turn the counts into start positions.
    std::size_t k = static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), lo) - sorted.begin());
    const std::size_t first = k;
    while (k < sorted.size() && sorted[k] < hi) ++start[++k];
    if (k > first) spans.push_back({c, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(k - first)});
  }
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<int> cells(start.back());
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  // Spans are in rising cell order, so the cells of a level come out row-major, as in trace().
  for (const Span& sp : spans)
    for (std::uint32_t k = sp.first; k < sp.first + sp.count; ++k) cells[fill[k]++] = sp.cell;
  // order[k] puts the lines back at the caller's position; a NaN level keeps its empty list.
  for (std::size_t k = 0; k < sorted.size(); ++k)
    trace_cells(cells.data() + start[k], start[k + 1] - start[k], sorted[k], out[order[k]]);
  return out;
}

std::vector<std::size_t> ContourTracer::crossing_cells(const std::vector<double>& levels) const {
  // +1 at a cell's first level, -1 past its last: lo <= level < hi.
  std::vector<std::ptrdiff_t> step(levels.size() + 1, 0);
  const int n = ncx_ * ncy_;
  for (int c = 0; c < n; ++c) {
    double lo, hi;
    if (cell_info(c, lo, hi) == kSkip) continue;
    // Both searches need ascending `levels`. With levels 0, 5, 10, 15 and a cell from 4 to 11,
    // step gets +1 at index 1 and -1 at index 3, so the running sum counts the cell for 5 and 10
    // only.
    const auto first = std::lower_bound(levels.begin(), levels.end(), lo) - levels.begin();
    const auto last = std::lower_bound(levels.begin(), levels.end(), hi) - levels.begin();
    if (last > first) {
      ++step[static_cast<std::size_t>(first)];
      // `last` equals levels.size() when the cell rises above the top level, hence the extra entry
      // in step.
      --step[static_cast<std::size_t>(last)];
    }
  }
  std::vector<std::size_t> out(levels.size());
  std::ptrdiff_t running = 0;
  for (std::size_t k = 0; k < levels.size(); ++k) out[k] = static_cast<std::size_t>(running += step[k]);
  return out;
}

std::vector<std::vector<XYList>> trace_contours(const TerrainGrid& grid, const std::vector<double>& levels) {
  ContourTracer t(grid);
  return t.trace_all(levels);
}

}  // namespace lw

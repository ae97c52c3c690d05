/*
 * Answers distance questions between points, segments and polylines by sorting segments into
 * uniform grids. SegmentIndex builds its grid once, in the constructor, and its queries share
 * search(), which walks square rings of cells outward while the visitor lowers the best distance.
 * SegmentGrid gets its box first and grows through add(); its queries go through each_near(),
 * which visits the rectangle of cells around a segment. In both grids a segment is entered in
 * every cell its bounding box touches, so one query may meet it several times and visitors must
 * tolerate repeats.
 */
#include "common/segment_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lw {

namespace {

double point_distance(const XY& p, const XY& q) {
  const double dx = p.x - q.x, dy = p.y - q.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Uses the same projection and the same end cases as point_segment_distance, so the point returned
// matches the distance that picked the segment.
XY closest_on_segment(const XY& p, const XY& a, const XY& b) {
  if (a.x == b.x && a.y == b.y) return a;
  const double len2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
  const double r = ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / len2;
  if (r <= 0.0) return a;
  if (r >= 1.0) return b;
  return {a.x + r * (b.x - a.x), a.y + r * (b.y - a.y)};
}

}  // namespace

double point_segment_distance(const XY& p, const XY& a, const XY& b) {
  // A segment of no length would make len2 zero and the divisions below meaningless.
  if (a.x == b.x && a.y == b.y) return point_distance(p, a);
  const double len2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
  // r is the place of p's projection along a-b as a fraction. For a (0,0), b (10,0) and p (3,4), r
  // is 0.3, so the perpendicular counts: s is -0.4, and 0.4 times the length 10 gives 4.
  const double r = ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / len2;
  if (r <= 0.0) return point_distance(p, a);
  if (r >= 1.0) return point_distance(p, b);
  const double s = ((a.y - p.y) * (b.x - a.x) - (a.x - p.x) * (b.y - a.y)) / len2;
  return std::fabs(s) * std::sqrt(len2);
}

SegmentIndex::SegmentIndex(const std::vector<XYList>& lines) {
  double minx = std::numeric_limits<double>::infinity(), miny = minx, maxx = -minx, maxy = -minx;
  for (const XYList& line : lines) {
    // A one-point line becomes a segment of no length, which the distance functions treat as a
    // point.
    if (line.size() == 1) segs_.push_back({line[0], line[0]});
    for (std::size_t k = 1; k < line.size(); ++k) segs_.push_back({line[k - 1], line[k]});
    for (const XY& p : line) {
      minx = std::min(minx, p.x);
      maxx = std::max(maxx, p.x);
      miny = std::min(miny, p.y);
      maxy = std::max(maxy, p.y);
    }
  }
  if (segs_.empty()) return;
  // About one segment per cell over the lines' box, cells no smaller than
  // the mean segment.
  double total = 0.0;
  for (const Seg& s : segs_) total += point_distance(s.a, s.b);
  const double w = maxx - minx, h = maxy - miny;
  const double n = static_cast<double>(segs_.size());
  // The first term aims at one cell per segment; the mean length keeps long segments from filling
  // very many cells. The 1e-6 keeps the size above zero when all points coincide, and the last
  // term holds a flat box, whose area is 0, to about 4096 cells a side. A 100 by 100 box with 100
  // segments of mean length 5 gets cells of 10.
  cell_ = std::max({std::sqrt(w * h / n), total / n, 1e-6, std::max(w, h) / 4096.0});
  x0_ = minx;
  y0_ = miny;
  // The extra cell takes points on the far edge: width 100 with cells of 10 gives index 10, so 11
  // columns.
  nx_ = static_cast<int>(w / cell_) + 1;
  ny_ = static_cast<int>(h / cell_) + 1;
  const std::size_t cells = static_cast<std::size_t>(nx_) * ny_;
  // Both passes below must use this same range: the first counts the entries, the second writes
  // exactly that many.
  auto cell_range = [&](const Seg& s, int& i0, int& i1, int& j0, int& j1) {
    i0 = std::clamp(static_cast<int>((std::min(s.a.x, s.b.x) - x0_) / cell_), 0, nx_ - 1);
    i1 = std::clamp(static_cast<int>((std::max(s.a.x, s.b.x) - x0_) / cell_), 0, nx_ - 1);
    j0 = std::clamp(static_cast<int>((std::min(s.a.y, s.b.y) - y0_) / cell_), 0, ny_ - 1);
    j1 = std::clamp(static_cast<int>((std::max(s.a.y, s.b.y) - y0_) / cell_), 0, ny_ - 1);
  };
  // Counts go one place ahead so that the running sum turns them into starts. Counts 2, 0, 3
  // become 0, 2, 2, 5, and the third cell owns ids_ from 2 up to, not including, 5.
  start_.assign(cells + 1, 0);
  int i0, i1, j0, j1;
  for (const Seg& s : segs_) {
    cell_range(s, i0, i1, j0, j1);
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) ++start_[static_cast<std::size_t>(j) * nx_ + i + 1];
  }
  for (std::size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
  ids_.resize(start_.back());
  // A moving write position per cell; start_ itself must stay as it is for the queries.
  std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
  for (std::uint32_t id = 0; id < segs_.size(); ++id) {
    cell_range(segs_[id], i0, i1, j0, j1);
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) ids_[fill[static_cast<std::size_t>(j) * nx_ + i]++] = id;
  }
}

// `best` must be the variable the visitor lowers, since the walk reads it after each ring to
// decide whether to stop. A small starting value therefore shortens the search.
template <class Visit>
void SegmentIndex::search(const XY& p, double& best, Visit&& visit) const {
  if (segs_.empty()) return;
  // Floored and clamped while still double, so a point far outside the box cannot overflow the
  // int; it starts from the nearest edge cell.
  const double fx = std::floor((p.x - x0_) / cell_), fy = std::floor((p.y - y0_) / cell_);
  const int ci = static_cast<int>(std::clamp(fx, 0.0, static_cast<double>(nx_ - 1)));
  const int cj = static_cast<int>(std::clamp(fy, 0.0, static_cast<double>(ny_ - 1)));
  // Rings needed to reach the farthest side: from column 2 of 10, that is 7 columns to the right.
  const int rings = std::max({ci, nx_ - 1 - ci, cj, ny_ - 1 - cj});
  auto scan = [&](int i, int j) {
    if (i < 0 || j < 0 || i >= nx_ || j >= ny_) return;
    const std::size_t c = static_cast<std::size_t>(j) * nx_ + i;
    for (std::uint32_t k = start_[c]; k < start_[c + 1]; ++k) visit(segs_[ids_[k]]);
  };
  for (int k = 0; k <= rings; ++k) {
    if (k == 0) {
      scan(ci, cj);
    } else {
      // Top and bottom rows of the ring, corners included; the side columns below leave the
      // corners out so that no cell is scanned twice.
      for (int i = ci - k; i <= ci + k; ++i) {
        scan(i, cj - k);
        scan(i, cj + k);
      }
      for (int j = cj - k + 1; j <= cj + k - 1; ++j) {
        scan(ci - k, j);
        scan(ci + k, j);
      }
    }
    // Every cell beyond ring k lies at least k cells from p's cell.
    if (best <= k * cell_) return;
  }
}

double SegmentIndex::distance(const XY& p) const {
  double best = std::numeric_limits<double>::infinity();
  search(p, best, [&](const Seg& s) { best = std::min(best, point_segment_distance(p, s.a, s.b)); });
  return best;
}

double SegmentIndex::distance_below(const XY& p, double limit) const {
  // Starting from the limit ends the walk once farther cells cannot beat it.
  double best = limit;
  search(p, best, [&](const Seg& s) { best = std::min(best, point_segment_distance(p, s.a, s.b)); });
  return best;
}

XY SegmentIndex::nearest_point(const XY& p) const {
  double best = std::numeric_limits<double>::infinity();
  XY at = p;
  search(p, best, [&](const Seg& s) {
    const double d = point_segment_distance(p, s.a, s.b);
    // Strictly nearer, so among equally near segments the first one met is kept.
    if (d < best) {
      best = d;
      at = closest_on_segment(p, s.a, s.b);
    }
  });
  return at;
}

double SegmentIndex::distance_from_vertices(const XYList& line, double stop_below, double best) const {
  for (const XY& v : line) {
    // A vertex need only be searched as far as the best found so far.
    search(v, best, [&](const Seg& s) { best = std::min(best, point_segment_distance(v, s.a, s.b)); });
    if (best < stop_below) break;
  }
  return best;
}

namespace {

// Positive when b lies to the left of the direction from o to a, negative to the right, zero when
// the three are in line.
double cross(const XY& o, const XY& a, const XY& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// True only for a proper crossing, where each segment has its ends strictly on both sides of the
// other. Touching and overlapping segments give false; callers catch them through the distances
// from the ends.
bool segments_cross(const XY& a, const XY& b, const XY& c, const XY& d) {
  const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

}  // namespace

SegmentGrid::SegmentGrid(double minx, double miny, double maxx, double maxy, double cell)
    : x0_(minx), y0_(miny) {
  const double w = std::max(maxx - minx, 0.0), h = std::max(maxy - miny, 0.0);
  // Enlarges the cells for a large box: 1000 by 1000 with cells of 1 asked gets cells of 2, so 501
  // by 501 of them.
  cell_ = std::max({cell, std::sqrt(w * h / 250000.0), 1e-6});
  nx_ = static_cast<int>(w / cell_) + 1;
  ny_ = static_cast<int>(h / cell_) + 1;
  cells_.resize(static_cast<std::size_t>(nx_) * ny_);
}

// Coordinates outside the box fall in the edge cells. add() and the queries share this mapping, so
// segments beyond the box are still found.
int SegmentGrid::col(double x) const {
  return static_cast<int>(std::clamp(std::floor((x - x0_) / cell_), 0.0, static_cast<double>(nx_ - 1)));
}
int SegmentGrid::row(double y) const {
  return static_cast<int>(std::clamp(std::floor((y - y0_) / cell_), 0.0, static_cast<double>(ny_ - 1)));
}

void SegmentGrid::add(const XYList& line, std::uint32_t owner) {
  auto put = [&](const XY& a, const XY& b) {
    // The id indexes segs_ and owners_ alike, so the two must grow together.
    const auto id = static_cast<std::uint32_t>(segs_.size());
    segs_.push_back({a, b});
    owners_.push_back(owner);
    for (int j = row(std::min(a.y, b.y)); j <= row(std::max(a.y, b.y)); ++j)
      for (int i = col(std::min(a.x, b.x)); i <= col(std::max(a.x, b.x)); ++i)
        cells_[static_cast<std::size_t>(j) * nx_ + i].push_back(id);
  };
  if (line.size() == 1) put(line[0], line[0]);
  for (std::size_t k = 1; k < line.size(); ++k) put(line[k - 1], line[k]);
}

template <class Visit>
bool SegmentGrid::each_near(const XY& a, const XY& b, double reach, Visit&& visit) const {
  // Widened by the reach on both sides, so a segment nearer than that shares at least one visited
  // cell.
  const int i0 = col(std::min(a.x, b.x) - reach), i1 = col(std::max(a.x, b.x) + reach);
  const int j0 = row(std::min(a.y, b.y) - reach), j1 = row(std::max(a.y, b.y) + reach);
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i)
      for (std::uint32_t id : cells_[static_cast<std::size_t>(j) * nx_ + i])
        if (visit(segs_[id])) return true;
  return false;
}

double SegmentGrid::distance_below(const std::vector<XYList>& lines, double limit) const {
  double best = limit;
  auto against = [&](const XY& a, const XY& b) {
    each_near(a, b, limit, [&](const Seg& s) {
      if (segments_cross(a, b, s.a, s.b)) {
        best = 0.0;
        return true;
      }
      // Two segments that do not cross are nearest at an end of one of them, so four end distances
      // are enough.
      best = std::min({best, point_segment_distance(a, s.a, s.b), point_segment_distance(b, s.a, s.b),
                       point_segment_distance(s.a, a, b), point_segment_distance(s.b, a, b)});
      return false;
    });
  };
  for (const XYList& line : lines) {
    if (line.size() == 1) against(line[0], line[0]);
    for (std::size_t k = 1; k < line.size() && best > 0.0; ++k) against(line[k - 1], line[k]);
  }
  return best;
}

namespace {

bool nearer_than(const XY& a, const XY& b, const XY& c, const XY& d, double limit) {
  return segments_cross(a, b, c, d) || point_segment_distance(a, c, d) < limit ||
         point_segment_distance(b, c, d) < limit || point_segment_distance(c, a, b) < limit ||
         point_segment_distance(d, a, b) < limit;
}

}  // namespace

std::vector<std::uint32_t> SegmentGrid::owners_within(const std::vector<XYList>& lines, double limit) const {
  std::vector<std::uint32_t> out;
  // Must come before the next line, which reads the largest owner and needs at least one.
  if (segs_.empty()) return out;
  // One flag per owner number up to the largest, so memory grows with that number. The size_t
  // addition keeps the largest 32-bit owner from wrapping to 0.
  std::vector<char> seen(*std::max_element(owners_.begin(), owners_.end()) + std::size_t{1}, 0);
  auto near = [&](const XY& a, const XY& b) {
    each_near(a, b, limit, [&](const Seg& s) {
      // Finds the segment's id from its address, which works only because each_near passes a
      // reference into segs_ and not a copy.
      const std::uint32_t owner = owners_[static_cast<std::size_t>(&s - segs_.data())];
      if (!seen[owner] && nearer_than(a, b, s.a, s.b, limit)) {
        seen[owner] = 1;
        out.push_back(owner);
      }
      // Goes on after a hit, as other owners may be near too.
      return false;
    });
  };
  for (const XYList& line : lines) {
    if (line.size() == 1) near(line[0], line[0]);
    for (std::size_t k = 1; k < line.size(); ++k) near(line[k - 1], line[k]);
  }
  // Owners were found in cell order.
  std::sort(out.begin(), out.end());
  return out;
}

bool SegmentGrid::comes_within(const XY& a, const XY& b, double limit) const {
  return each_near(a, b, limit, [&](const Seg& s) { return nearer_than(a, b, s.a, s.b, limit); });
}

bool SegmentGrid::comes_within(const std::vector<XYList>& lines, double limit) const {
  for (const XYList& line : lines) {
    if (line.size() == 1 && comes_within(line[0], line[0], limit)) return true;
    for (std::size_t k = 1; k < line.size(); ++k)
      if (comes_within(line[k - 1], line[k], limit)) return true;
  }
  return false;
}

}  // namespace lw

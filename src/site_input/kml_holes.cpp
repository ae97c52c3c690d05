#include "site_input/kml_holes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <utility>

namespace lw {

std::optional<XYList> closed_ring(XYList pts) {
  if (pts.size() < 3) return std::nullopt;
  if (!(pts.front() == pts.back())) pts.push_back(pts.front());
  if (pts.size() < 4) return std::nullopt;
  return pts;
}

namespace {

// Above the largest rounding error of the turn below relative to the size of
// its two products (Shewchuk's bound for the plain evaluation is 3.33e-16).
constexpr double kTurnError = 1e-15;

// The side of c from the line a->b: +1 left, -1 right, 0 when on it or too
// near for the evaluation in doubles to tell.
int turn(const XY& a, const XY& b, const XY& c) {
  const double left = (a.x - c.x) * (b.y - c.y);
  const double right = (a.y - c.y) * (b.x - c.x);
  const double det = left - right;
  const double bound = kTurnError * (std::fabs(left) + std::fabs(right));
  if (det > bound) return 1;
  if (det < -bound) return -1;
  return 0;
}

// Whether two segments certainly have no point in common.
bool segments_apart(const XY& a0, const XY& a1, const XY& b0, const XY& b1) {
  if (std::max(a0.x, a1.x) < std::min(b0.x, b1.x) || std::max(b0.x, b1.x) < std::min(a0.x, a1.x) ||
      std::max(a0.y, a1.y) < std::min(b0.y, b1.y) || std::max(b0.y, b1.y) < std::min(a0.y, a1.y))
    return true;
  const int s0 = turn(a0, a1, b0);
  if (s0 != 0 && s0 == turn(a0, a1, b1)) return true;
  const int s1 = turn(b0, b1, a0);
  return s1 != 0 && s1 == turn(b0, b1, a1);
}

// +1 when p is certainly inside the closed ring, -1 certainly outside, 0
// when it lies on or too near an edge that the ray to its right meets.
int point_in_ring(const XY& p, const XYList& ring) {
  bool inside = false;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    const XY& u = ring[i];
    const XY& v = ring[i + 1];
    if ((u.y > p.y) == (v.y > p.y)) continue;
    const int side = turn(u, v, p);
    if (side == 0) return 0;
    if ((v.y > u.y) == (side > 0)) inside = !inside;
  }
  return inside ? 1 : -1;
}

struct Ring {
  XYList pts;
  GeomPtr poly;
  double minx, miny, maxx, maxy;
  // Ranges of x + y and x - y, and the size of the values they come from.
  double min_sum, max_sum, min_diff, max_diff, scale;
};

Ring make_ring(XYList pts, GeomPtr poly) {
  Ring r{std::move(pts), std::move(poly), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  r.minx = r.maxx = r.pts[0].x;
  r.miny = r.maxy = r.pts[0].y;
  r.min_sum = r.max_sum = r.pts[0].x + r.pts[0].y;
  r.min_diff = r.max_diff = r.pts[0].x - r.pts[0].y;
  for (const XY& p : r.pts) {
    r.minx = std::min(r.minx, p.x);
    r.maxx = std::max(r.maxx, p.x);
    r.miny = std::min(r.miny, p.y);
    r.maxy = std::max(r.maxy, p.y);
    r.min_sum = std::min(r.min_sum, p.x + p.y);
    r.max_sum = std::max(r.max_sum, p.x + p.y);
    r.min_diff = std::min(r.min_diff, p.x - p.y);
    r.max_diff = std::max(r.max_diff, p.x - p.y);
    r.scale = std::max(r.scale, std::fabs(p.x) + std::fabs(p.y));
  }
  return r;
}

// Beyond this many segment pairs two rings are left to GEOS.
constexpr std::size_t kMaxSegmentPairs = 4096;

// Whether two rings whose boxes meet certainly share no point and neither
// lies inside the other. False means only "not sure".
bool rings_apart(const Ring& a, const Ring& b) {
  // Apart across a diagonal: the ranges of x + y or of x - y do not meet,
  // by more than the rounding of those sums.
  const double tol = 1e-15 * std::max(a.scale, b.scale);
  if (a.max_sum + tol < b.min_sum || b.max_sum + tol < a.min_sum || a.max_diff + tol < b.min_diff ||
      b.max_diff + tol < a.min_diff)
    return true;
  if ((a.pts.size() - 1) * (b.pts.size() - 1) > kMaxSegmentPairs) return false;
  for (std::size_t i = 0; i + 1 < a.pts.size(); ++i) {
    const XY& a0 = a.pts[i];
    const XY& a1 = a.pts[i + 1];
    if (std::max(a0.x, a1.x) < b.minx || std::min(a0.x, a1.x) > b.maxx || std::max(a0.y, a1.y) < b.miny ||
        std::min(a0.y, a1.y) > b.maxy)
      continue;
    for (std::size_t j = 0; j + 1 < b.pts.size(); ++j)
      if (!segments_apart(a0, a1, b.pts[j], b.pts[j + 1])) return false;
  }
  return point_in_ring(a.pts[0], b.pts) == -1 && point_in_ring(b.pts[0], a.pts) == -1;
}

// Whether two holes cannot stand together: their insides meet, or their
// edges share a stretch.
bool overlapping(const GeosContext& geos, const Ring& a, const Ring& b) {
  if (rings_apart(a, b)) return false;
  const GEOSContextHandle_t h = geos.handle();
  char* im = GEOSRelate_r(h, a.poly.get(), b.poly.get());
  const bool overlaps = !im || im[0] != 'F' || im[4] == '1';
  if (im) GEOSFree_r(h, im);
  return overlaps;
}

bool valid(const GeosContext& geos, const GEOSGeometry* g) { return GEOSisValid_r(geos.handle(), g) == 1; }

}  // namespace

HoleCheck check_holes(const GeosContext& geos, const XYList& shell, std::vector<XYList> inner) {
  HoleCheck out;
  if (inner.empty()) return out;
  const GEOSContextHandle_t h = geos.handle();
  GeomPtr shell_poly;
  PreparedPtr shell_prepared;
  bool shell_valid = false;
  try {
    shell_poly = geos.polygon(shell);
    shell_valid = valid(geos, shell_poly.get());
    shell_prepared = geos.prepare(shell_poly.get());
  } catch (const std::exception&) {
    shell_prepared.reset();
  }

  // Each ring on its own, and against the outer ring.
  std::vector<Ring> rings;
  for (XYList& raw : inner) {
    std::optional<XYList> ring = closed_ring(std::move(raw));
    raw = XYList();
    if (!ring) {
      ++out.too_short;
      continue;
    }
    try {
      GeomPtr hole = geos.polygon(*ring);
      if (!valid(geos, hole.get())) {
        ++out.crossing;
        continue;
      }
      // An outer ring GEOS cannot judge holds no hole.
      if (!shell_prepared || GEOSPreparedContains_r(h, shell_prepared.get(), hole.get()) != 1) {
        ++out.outside;
        continue;
      }
      // Along the outer edge: the outer ring with this hole alone is invalid.
      // A hole clear of the outer ring's edge always stands with it.
      if (shell_valid && GEOSPreparedContainsProperly_r(h, shell_prepared.get(), hole.get()) != 1 &&
          !valid(geos, geos.polygon(shell, {*ring}).get())) {
        ++out.outside;
        continue;
      }
      rings.push_back(make_ring(std::move(*ring), std::move(hole)));
    } catch (const std::exception&) {
      ++out.outside;
    }
  }

  // The pairs that cannot stand together, found among the pairs whose boxes
  // meet: a sweep over the rings in order of their left edges.
  const std::size_t n = rings.size();
  std::vector<std::vector<std::uint32_t>> clashes(n);
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return rings[a].minx < rings[b].minx || (rings[a].minx == rings[b].minx && a < b);
  });
  std::vector<std::uint32_t> active;
  for (std::uint32_t i : order) {
    const Ring& r = rings[i];
    std::erase_if(active, [&](std::uint32_t j) { return rings[j].maxx < r.minx; });
    for (std::uint32_t j : active) {
      const Ring& o = rings[j];
      if (o.maxy < r.miny || o.miny > r.maxy) continue;
      if (overlapping(geos, r, o)) {
        clashes[i].push_back(j);
        clashes[j].push_back(i);
      }
    }
    active.push_back(i);
  }

  // In file order, each ring against those kept before it.
  std::vector<char> kept(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const bool clash = std::any_of(clashes[i].begin(), clashes[i].end(), [&](std::uint32_t j) { return j < i && kept[j]; });
    if (clash) {
      ++out.overlapping;
      continue;
    }
    kept[i] = 1;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (kept[i]) out.holes.push_back(std::move(rings[i].pts));
  return out;
}

}  // namespace lw

#include "routes/corridor_grid.h"

#include <cmath>

namespace lw {

namespace {

void collect_polygons(const GeosContext& geos, const GEOSGeometry* g, std::vector<const GEOSGeometry*>& out) {
  const int type = geos.type_id(g);
  if (type == GEOS_POLYGON) {
    if (!geos.is_empty(g)) out.push_back(g);
  } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
    const int n = geos.num_geometries(g);
    for (int i = 0; i < n; ++i) collect_polygons(geos, geos.part(g, i), out);
  }
}

}  // namespace

CorridorScanner::CorridorScanner(const GeosContext& geos, const GEOSGeometry* zone, const Grid2D& grid)
    : geos_(geos), grid_(grid) {
  if (grid.size() == 0 || geos.is_empty(zone)) return;
  std::vector<const GEOSGeometry*> polys;
  collect_polygons(geos, zone, polys);
  if (polys.empty()) return;

  // Answers near the boundary come from GEOS itself, on the polygonal part.
  const GEOSGeometry* area = zone;
  const int zone_type = geos.type_id(zone);
  if (zone_type != GEOS_POLYGON && zone_type != GEOS_MULTIPOLYGON) {
    std::vector<GEOSGeometry*> clones;
    for (const GEOSGeometry* p : polys) clones.push_back(GEOSGeom_clone_r(geos.handle(), p));
    area_holder_ = geos.own(GEOSGeom_createCollection_r(geos.handle(), GEOS_MULTIPOLYGON, clones.data(),
                                                        static_cast<unsigned>(clones.size())),
                            "corridor");
    area = area_holder_.get();
  }
  prepared_ = geos.prepare(area);

  minx_ = std::numeric_limits<double>::infinity();
  maxx_ = -minx_;
  miny_ = minx_;
  maxy_ = -minx_;
  auto ring_edges = [&](const GEOSGeometry* ring) {
    const XYList pts = geos.coords(ring);
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      edges_.push_back({pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y});
      ys_.push_back(pts[i].y);
    }
  };
  for (const GEOSGeometry* p : polys) {
    ring_edges(GEOSGetExteriorRing_r(geos.handle(), p));
    const int holes = GEOSGetNumInteriorRings_r(geos.handle(), p);
    for (int h = 0; h < holes; ++h) ring_edges(GEOSGetInteriorRingN_r(geos.handle(), p, h));
    const auto b = geos.bounds(p);
    minx_ = std::min(minx_, b.minx);
    maxx_ = std::max(maxx_, b.maxx);
    miny_ = std::min(miny_, b.miny);
    maxy_ = std::max(maxy_, b.maxy);
  }
  std::sort(ys_.begin(), ys_.end());
  // Crossings closer than this to a node, and rows this close to a vertex,
  // are left to GEOS.
  const double scale = std::max({1.0, std::fabs(minx_), std::fabs(maxx_), std::fabs(miny_), std::fabs(maxy_)});
  eps_ = 1e-9 * scale;

  const double step = grid.step;
  r_lo_ = std::max(0, static_cast<int>(std::clamp(std::floor((miny_ - grid.y0) / step) - 1.0, 0.0, 1e9)));
  r_hi_ = std::min(grid.ny - 1,
                   static_cast<int>(std::clamp(std::ceil((maxy_ - grid.y0) / step) + 1.0, -1.0, 1e9))) +
          1;
  if (r_hi_ < r_lo_) r_hi_ = r_lo_;
}

CorridorScanner::~CorridorScanner() = default;

bool CorridorScanner::geos_contains(double x, double y) const {
  GeomPtr pt = geos_.point(x, y);
  const char r = GEOSPreparedContains_r(geos_.handle(), prepared_.get(), pt.get());
  if (r == 2) throw GeosError("containment test failed: " + geos_.last_error());
  return r == 1;
}

int CorridorScanner::col_floor(double x) const {
  const double v = std::floor((x - grid_.x0) / grid_.step) - 1.0;
  return static_cast<int>(std::clamp(v, -1.0, static_cast<double>(grid_.nx)));
}

void CorridorScanner::scan_row(int r, std::vector<int>& cols) const {
  if (r < r_lo_ || r >= r_hi_) return;
  const double y = grid_.y(r);
  if (!(y > miny_) || !(y < maxy_)) return;  // on or beyond the extent: never inside
  const auto near_vertex = std::lower_bound(ys_.begin(), ys_.end(), y - eps_);
  if (near_vertex != ys_.end() && *near_vertex <= y + eps_) {
    for (int c = std::max(0, col_floor(minx_)); c < grid_.nx; ++c) {
      const double x = grid_.x(c);
      if (x > maxx_) break;
      if (x > minx_ && geos_contains(x, y)) cols.push_back(c);
    }
    return;
  }
  xs_.clear();
  for (const Edge& e : edges_)
    if ((e.y1 > y) != (e.y2 > y)) xs_.push_back(e.x1 + (y - e.y1) * (e.x2 - e.x1) / (e.y2 - e.y1));
  std::sort(xs_.begin(), xs_.end());
  const std::size_t first = cols.size();
  for (std::size_t i = 0; i + 1 < xs_.size(); i += 2) {
    const double a = xs_[i], b = xs_[i + 1];
    for (int c = std::max(0, col_floor(a)); c < grid_.nx; ++c) {
      const double x = grid_.x(c);
      if (x > b + eps_) break;
      if (x < a - eps_) continue;
      // A column reached from two neighbouring spans lies near both ends and
      // gets GEOS's one answer: keep it once.
      if (cols.size() > first && cols.back() >= c) continue;
      const bool inside = (std::fabs(x - a) <= eps_ || std::fabs(x - b) <= eps_) ? geos_contains(x, y) : true;
      if (inside) cols.push_back(c);
    }
  }
}

std::vector<LegEnds> leg_ends(const XYList& route_points, const Grid2D& grid, const CorridorNodes& nodes) {
  std::vector<LegEnds> ends;
  for (std::size_t i = 0; i + 1 < route_points.size(); ++i) {
    LegEnds leg;
    leg.s = get_grid_idx(route_points[i], grid);
    leg.e = get_grid_idx(route_points[i + 1], grid);
    leg.s_id = nodes.id(leg.s.row, leg.s.col);
    leg.e_id = nodes.id(leg.e.row, leg.e.col);
    if (leg.s_id < 0 || !nodes.has_moves(leg.s_id))
      leg.bad = 1;
    else if (leg.e_id < 0 || !nodes.has_moves(leg.e_id))
      leg.bad = 2;
    ends.push_back(leg);
  }
  return ends;
}

std::vector<GridNode> join_legs(const std::vector<LegEnds>& ends, const std::vector<std::vector<int32_t>>& paths,
                                const CorridorNodes& nodes) {
  std::vector<GridNode> chain;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const LegEnds& leg = ends[i];
    if (leg.bad)
      throw RouteLegError(RouteLegError::Kind::point_off_corridor, i + static_cast<std::size_t>(leg.bad));
    const std::vector<int32_t>& sub = paths[i];
    if (sub.empty())
      throw RouteLegError(RouteLegError::Kind::no_path, i + 1);
    for (std::size_t k = (i == 0 ? 0 : 1); k < sub.size(); ++k)
      chain.push_back({nodes.row_of(sub[k]), nodes.col_of(sub[k])});
  }
  return chain;
}

void CorridorSearch::reset(std::size_t n) {
  if (queued_.size() != n) {
    queued_.assign(n, std::numeric_limits<double>::infinity());
    pred_.assign(n, -1);
    heap_pos_.assign(n, -1);
    expanded_.assign(n, 0);
  } else {
    for (int32_t v : touched_) {
      queued_[v] = std::numeric_limits<double>::infinity();
      heap_pos_[v] = -1;
      expanded_[v] = 0;
    }
  }
  touched_.clear();
  heap_.clear();
}

void CorridorSearch::queue(int32_t v, double cost, uint32_t seq) {
  const int32_t pos = heap_pos_[v];
  if (pos < 0) {
    heap_.push_back({});
    sift_up(heap_.size() - 1, {cost, seq, v});
  } else {
    sift_up(static_cast<std::size_t>(pos), {cost, seq, v});
  }
}

int32_t CorridorSearch::take() {
  const int32_t top = heap_[0].node;
  heap_pos_[top] = -1;
  const Entry last = heap_.back();
  heap_.pop_back();
  if (!heap_.empty()) sift_down(0, last);
  return top;
}

void CorridorSearch::sift_up(std::size_t i, Entry e) {
  while (i > 0) {
    const std::size_t parent = (i - 1) / 4;
    if (!before(e, heap_[parent])) break;
    heap_[i] = heap_[parent];
    heap_pos_[heap_[i].node] = static_cast<int32_t>(i);
    i = parent;
  }
  heap_[i] = e;
  heap_pos_[e.node] = static_cast<int32_t>(i);
}

void CorridorSearch::sift_down(std::size_t i, Entry e) {
  const std::size_t n = heap_.size();
  for (;;) {
    const std::size_t first = 4 * i + 1;
    if (first >= n) break;
    std::size_t best = first;
    const std::size_t last = std::min(first + 4, n);
    for (std::size_t c = first + 1; c < last; ++c)
      if (before(heap_[c], heap_[best])) best = c;
    if (!before(heap_[best], e)) break;
    heap_[i] = heap_[best];
    heap_pos_[heap_[i].node] = static_cast<int32_t>(i);
    i = best;
  }
  heap_[i] = e;
  heap_pos_[e.node] = static_cast<int32_t>(i);
}

}  // namespace lw

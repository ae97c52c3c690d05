/*
 * Turns a polygonal zone into the grid nodes inside it, bars the moves between nodes that would
 * meet the plot's outline, and supports the leg search over what remains. CorridorScanner lists
 * the inside columns one row at a time, asking GEOS only near edges and vertices. CorridorNodes
 * then needs its nodes built before block_moves_across can mask their moves, and leg_ends reads
 * the result when it pairs route points with node ids. CorridorSearch keeps its arrays and an
 * indexed heap between searches, so reset has to come before each new one. join_legs turns the
 * separate legs into one chain or throws for the first that failed.
 */
#include "routes/corridor_grid.h"

#include <cmath>
#include <limits>

#include "common/segment_index.h"

namespace lw {

// Walks nested collections recursively, passing over points, lines and empty polygons. The
// pointers are borrowed from `g`, which must outlive `out`, and they are appended to whatever
// `out` already holds.
void collect_polygons(const GeosContext& geos, const GEOSGeometry* g, std::vector<const GEOSGeometry*>& out) {
  const int type = geos.type_id(g);
  if (type == GEOS_POLYGON) {
    if (!geos.is_empty(g)) out.push_back(g);
  } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
    const int n = geos.num_geometries(g);
    for (int i = 0; i < n; ++i) collect_polygons(geos, geos.part(g, i), out);
  }
}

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
    // A GEOS collection takes ownership of its members, while these polygons still belong to
    // `zone`, so it gets clones.
    std::vector<GEOSGeometry*> clones;
    for (const GEOSGeometry* p : polys) clones.push_back(GEOSGeom_clone_r(geos.handle(), p));
    area_holder_ = geos.own(GEOSGeom_createCollection_r(geos.handle(), GEOS_MULTIPOLYGON, clones.data(),
                                                        static_cast<unsigned>(clones.size())),
                            "corridor");
    area = area_holder_.get();
  }
  // The prepared geometry refers to `area` without owning it. That is why the rebuilt collection
  // stays in area_holder_, and why a polygonal `zone` must outlive the scanner.
  prepared_ = geos.prepare(area);

  minx_ = std::numeric_limits<double>::infinity();
  maxx_ = -minx_;
  miny_ = minx_;
  maxy_ = -minx_;
  // Rings are closed, their last point repeating the first, so stopping one short still takes
  // every edge and records each vertex height once.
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
  // The tolerance grows with the coordinates, as their rounding error does: at 2,000,000 it is
  // 0.002.
  eps_ = 1e-9 * scale;

  const double step = grid.step;
  // Rows to scan, r_hi_ excluded, with one spare row at either side against rounding. With y0 = 0,
  // step 2 and a zone from y = 10 to 20, r_lo_ is 5 - 1 = 4 and r_hi_ is 10 + 1 + 1 = 12, if the
  // grid has that many rows. The clamp comes before the cast because converting an out-of-range
  // double to int is undefined.
  r_lo_ = std::max(0, static_cast<int>(std::clamp(std::floor((miny_ - grid.y0) / step) - 1.0, 0.0, 1e9)));
  r_hi_ = std::min(grid.ny - 1,
                   static_cast<int>(std::clamp(std::ceil((maxy_ - grid.y0) / step) + 1.0, -1.0, 1e9))) +
          1;
  // A zone wholly above the grid puts r_lo_ past the last row; the range then becomes empty.
  if (r_hi_ < r_lo_) r_hi_ = r_lo_;
}

CorridorScanner::~CorridorScanner() = default;

// Contains is false for a point exactly on the boundary, so such a node counts as outside. GEOS
// reports an exception as 2, which must not be read as true.
bool CorridorScanner::geos_contains(double x, double y) const {
  GeomPtr pt = geos_.point(x, y);
  const char r = GEOSPreparedContains_r(geos_.handle(), prepared_.get(), pt.get());
  if (r == 2) throw GeosError("containment test failed: " + geos_.last_error());
  return r == 1;
}

// Starts one column early so that rounding cannot skip a node; callers raise -1 to 0, and nx means
// no column is left to visit.
int CorridorScanner::col_floor(double x) const {
  const double v = std::floor((x - grid_.x0) / grid_.step) - 1.0;
  return static_cast<int>(std::clamp(v, -1.0, static_cast<double>(grid_.nx)));
}

// Appends the inside columns of row `r` in ascending order, by pairing the row's crossings with
// the edges. xs_ is scratch space shared by all calls, so two threads must not scan with one
// scanner.
void CorridorScanner::scan_row(int r, std::vector<int>& cols) const {
  if (r < r_lo_ || r >= r_hi_) return;
  const double y = grid_.y(r);
  if (!(y > miny_) || !(y < maxy_)) return;  // on or beyond the extent: never inside
  // At a vertex or along a horizontal edge the count of crossings can go wrong, so the whole row
  // is decided node by node.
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
  // Counting only one end as inclusive makes a shared vertex count consistently and rules out
  // horizontal edges, so the division is never by zero. The edge (0,0)-(4,8) crosses y = 2 at 0 +
  // 2 * 4 / 8 = 1.
  for (const Edge& e : edges_)
    if ((e.y1 > y) != (e.y2 > y)) xs_.push_back(e.x1 + (y - e.y1) * (e.x2 - e.x1) / (e.y2 - e.y1));
  std::sort(xs_.begin(), xs_.end());
  const std::size_t first = cols.size();
  // Hole edges are in the same list, so holes drop out by pairing: crossings at 0, 4, 6 and 10
  // give the spans 0 to 4 and 6 to 10, with the hole between them.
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

// Finds the nodes within a move of an outline or hole edge, then tests only their moves against
// the edges. Earlier results are cleared first, so a null or empty plot leaves nothing blocked.
void CorridorNodes::block_moves_across(const GeosContext& geos, const GEOSGeometry* plot, const Grid2D& grid) {
  blocked_flag_.clear();
  blocked_.clear();
  if (!plot || node_row_.empty() || geos.is_empty(plot)) return;
  std::vector<const GEOSGeometry*> polys;
  collect_polygons(geos, plot, polys);

  // The box that the moves of the nodes sweep, and a hair: a move that comes
  // this near the outline counts as meeting it.
  int cmin = cols_, cmax = -1;
  for (const Run& run : runs_) {
    cmin = std::min(cmin, run.c0);
    cmax = std::max(cmax, run.c1);
  }
  const double step = grid.step;
  const double minx = grid.x(cmin) - 4 * step, maxx = grid.x(cmax) + 4 * step;
  const double miny = grid.y(r0_) - 4 * step, maxy = grid.y(r1_ - 1) + 4 * step;
  const double hair =
      1e-9 * std::max({1.0, std::fabs(minx), std::fabs(maxx), std::fabs(miny), std::fabs(maxy)});

  // The outline's segments in the box, and the nodes within a move of them.
  struct Seg {
    XY a, b;
  };
  std::vector<Seg> segs;
  std::vector<int32_t> near;
  auto add_ring = [&](const XYList& ring) {
    for (std::size_t k = 1; k < ring.size(); ++k) {
      const XY& a = ring[k - 1];
      const XY& b = ring[k];
      if (std::max(a.x, b.x) < minx || std::min(a.x, b.x) > maxx || std::max(a.y, b.y) < miny ||
          std::min(a.y, b.y) > maxy)
        continue;
      segs.push_back({a, b});
      // In pieces of at most one grid step, so that a long edge does not
      // bring in every node of its box.
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      // An edge of 25 at step 2 gives 13 pieces. The cap keeps the value within int range.
      const int pieces = std::max(1, static_cast<int>(std::ceil(std::min(len / step, 1e7))));
      for (int i = 0; i < pieces; ++i) {
        const double t0 = static_cast<double>(i) / pieces, t1 = static_cast<double>(i + 1) / pieces;
        const double px0 = a.x + (b.x - a.x) * t0, px1 = a.x + (b.x - a.x) * t1;
        const double py0 = a.y + (b.y - a.y) * t0, py1 = a.y + (b.y - a.y) * t1;
        const double reach = 3 * step + hair;
        const double fr0 = std::floor((std::min(py0, py1) - reach - grid.y0) / step);
        const double fr1 = std::ceil((std::max(py0, py1) + reach - grid.y0) / step);
        const double fc0 = std::floor((std::min(px0, px1) - reach - grid.x0) / step);
        const double fc1 = std::ceil((std::max(px0, px1) + reach - grid.x0) / step);
        // The limits are clamped so that a piece beyond the nodes gives an empty loop: past the
        // last row, ra is r1_ while rb is r1_ - 1.
        const int ra = static_cast<int>(std::clamp(fr0, static_cast<double>(r0_), static_cast<double>(r1_)));
        const int rb = static_cast<int>(std::clamp(fr1, static_cast<double>(r0_) - 1, static_cast<double>(r1_ - 1)));
        const int ca = static_cast<int>(std::clamp(fc0, 0.0, static_cast<double>(cols_)));
        const int cb = static_cast<int>(std::clamp(fc1, -1.0, static_cast<double>(cols_ - 1)));
        for (int r = ra; r <= rb; ++r) {
          const std::size_t k2 = static_cast<std::size_t>(r - r0_);
          // The early exit relies on a row's runs being sorted by column. Ids are consecutive
          // within a run, so with c0 = 10 and id0 = 100, column 13 is node 103.
          for (std::size_t ri = row_first_[k2]; ri < row_first_[k2 + 1]; ++ri) {
            const Run& run = runs_[ri];
            if (run.c1 < ca) continue;
            if (run.c0 > cb) break;
            for (int c = std::max(run.c0, ca); c <= std::min(run.c1, cb); ++c) near.push_back(run.id0 + (c - run.c0));
          }
        }
      }
    }
  };
  for (const GEOSGeometry* p : polys) {
    add_ring(geos.exterior(p));
    for (const XYList& hole : geos.interiors(p)) add_ring(hole);
  }
  if (near.empty()) return;
  // Neighbouring pieces reach the same nodes, so duplicates are removed before the costly move
  // tests.
  std::sort(near.begin(), near.end());
  near.erase(std::unique(near.begin(), near.end()), near.end());

  // The segments in cells over the box the near nodes' moves sweep.
  double wx0 = std::numeric_limits<double>::infinity(), wx1 = -wx0, wy0 = wx0, wy1 = -wx0;
  for (int32_t u : near) {
    wx0 = std::min(wx0, grid.x(col_of(u)));
    wx1 = std::max(wx1, grid.x(col_of(u)));
    wy0 = std::min(wy0, grid.y(row_of(u)));
    wy1 = std::max(wy1, grid.y(row_of(u)));
  }
  wx0 -= 4 * step, wx1 += 4 * step, wy0 -= 4 * step, wy1 += 4 * step;
  SegmentGrid walls(wx0, wy0, wx1, wy1, step);
  for (const Seg& sg : segs)
    if (!(std::max(sg.a.x, sg.b.x) < wx0 || std::min(sg.a.x, sg.b.x) > wx1 || std::max(sg.a.y, sg.b.y) < wy0 ||
          std::min(sg.a.y, sg.b.y) > wy1))
      walls.add({sg.a, sg.b});

  for (int32_t u : near) {
    const int r = row_of(u), c = col_of(u);
    const XY a{grid.x(c), grid.y(r)};
    // Moves reach three steps at most along each axis, 48 in all, so one 64-bit mask holds a
    // node's barred moves.
    uint64_t mask = 0;
    for_window(r, c, [&](int32_t, int dr, int dc) {
      if (walls.comes_within(a, XY{grid.x(c + dc), grid.y(r + dr)}, hair)) mask |= uint64_t{1} << move_bit(dr, dc);
    });
    if (mask == 0) continue;
    // Allocated at the first blocked node only, so the flags must be checked for being empty
    // before they are indexed.
    if (blocked_flag_.empty()) blocked_flag_.assign(node_row_.size(), 0);
    blocked_flag_[static_cast<std::size_t>(u)] = 1;
    blocked_.emplace(u, mask);
  }
}

// Gives one leg per consecutive pair of points, so a single point gives none. `bad` is 1 for an
// unusable start and 2 for an unusable end, the start being tested first; a node with no moves
// left is as unusable as one off the corridor.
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

std::vector<GridNode> grid_nodes(const std::vector<int32_t>& path, const CorridorNodes& nodes) {
  std::vector<GridNode> out;
  out.reserve(path.size());
  for (int32_t id : path) out.push_back({nodes.row_of(id), nodes.col_of(id)});
  return out;
}

std::vector<GridNode> join_legs(const std::vector<LegEnds>& ends, const std::vector<std::vector<GridNode>>& legs) {
  std::vector<GridNode> chain;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const LegEnds& leg = ends[i];
    // `bad` doubles as an offset to the 1-based point number: leg 2 joins points 3 and 4, so a bad
    // end there reports 2 + 2 = 4.
    if (leg.bad)
      throw RouteLegError(RouteLegError::Kind::point_off_corridor, i + static_cast<std::size_t>(leg.bad));
    const std::vector<GridNode>& sub = legs[i];
    if (sub.empty())
      throw RouteLegError(RouteLegError::Kind::no_path, i + 1);
    // Each later leg starts on the node where the previous one ended, so that node is dropped:
    // legs of 5 and 4 nodes give a chain of 8.
    chain.insert(chain.end(), sub.begin() + (i == 0 ? 0 : 1), sub.end());
  }
  return chain;
}

// A path that was not found stays an empty leg, which the other overload reports as no_path.
// `paths` must follow the order of `ends`.
std::vector<GridNode> join_legs(const std::vector<LegEnds>& ends, const std::vector<std::vector<int32_t>>& paths,
                                const CorridorNodes& nodes) {
  std::vector<std::vector<GridNode>> legs;
  legs.reserve(paths.size());
  for (const auto& p : paths) legs.push_back(grid_nodes(p, nodes));
  return join_legs(ends, legs);
}

// With an unchanged node count only the entries in touched_ are restored, so every node a search
// alters has to be listed there. pred_ keeps its old values and means something only for nodes
// reached in the current search.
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

// Adds `v`, or replaces its entry in place if it is already queued. The entry only moves towards
// the root, so a replacement must not rank after the old one.
void CorridorSearch::queue(int32_t v, double cost, uint32_t seq) {
  const int32_t pos = heap_pos_[v];
  if (pos < 0) {
    heap_.push_back({});
    sift_up(heap_.size() - 1, {cost, seq, v});
  } else {
    sift_up(static_cast<std::size_t>(pos), {cost, seq, v});
  }
}

// The heap must not be empty. When the last entry is also the top, nothing is sifted back and
// heap_pos_ stays -1.
int32_t CorridorSearch::take() {
  const int32_t top = heap_[0].node;
  heap_pos_[top] = -1;
  const Entry last = heap_.back();
  heap_.pop_back();
  if (!heap_.empty()) sift_down(0, last);
  return top;
}

// Four-way heap: slot 6 has parent (6 - 1) / 4 = 1, whose children are slots 5 to 8. Entries shift
// into the gap and `e` is written once at the end; heap_pos_ must follow every shift, or queue
// would update the wrong slot.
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
    // The last parent may have fewer than four children.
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

/*
 * Divides an area of sloping ground into sub-plots that follow its contours, and draws them.
 * generate_sub_plots_by_branchnew sweeps levels down from z_max, chains nearby contour pieces into
 * branches, widens each branch to a band and lets the bands claim ground, longest branch first. If
 * the first branch forms one closed line, its zone is also split along a line from peak_cut_line.
 * merge_small_pieces then folds undersized pieces into neighbours before the outlines are
 * simplified and drawn. Parallel steps give each worker its own GEOS context and write results by
 * index, so the schedule does not affect their order.
 */
#include "drawing/ridge_zones.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "common/big_buffer.h"
#include "common/failure_text.h"
#include "common/numbers.h"
#include "common/parallel_tasks.h"
#include "common/segment_index.h"
#include "drawing/dxf_name_fit.h"
#include "drawing/plane_contours.h"
#include "terrain/terrain_grid.h"

namespace lw {

namespace {

using Bounds = GeosContext::Bounds;

// No two points of the boxes' contents can be nearer than this, so callers use it to skip exact
// tests. Gaps of 3 in x and 4 in y give 5; boxes that overlap or touch give 0.
double box_distance(const Bounds& a, const Bounds& b) {
  const double dx = std::max({0.0, a.minx - b.maxx, b.minx - a.maxx});
  const double dy = std::max({0.0, a.miny - b.maxy, b.miny - a.maxy});
  return std::hypot(dx, dy);
}

// The unary union of several geometries (copies; the inputs stay the caller's).
GeomPtr union_of(const GeosContext& geos, const std::vector<const GEOSGeometry*>& parts) {
  // A GEOS collection takes ownership of its members, so the borrowed inputs have to be cloned
  // first.
  const GEOSContextHandle_t h = geos.handle();
  std::vector<GEOSGeometry*> copies;
  copies.reserve(parts.size());
  for (const GEOSGeometry* p : parts) copies.push_back(GEOSGeom_clone_r(h, p));
  for (GEOSGeometry* c : copies)
    if (!c) {
      // When one clone fails, the others have no owner yet and are destroyed by hand.
      for (GEOSGeometry* d : copies)
        if (d) GEOSGeom_destroy_r(h, d);
      throw GeosError("clone: " + geos.last_error());
    }
  GeomPtr coll = geos.own(GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, copies.data(),
                                                      static_cast<unsigned>(copies.size())),
                          "collection");
  return geos.own(GEOSUnaryUnion_r(h, coll.get()), "union");
}

// The unary union of geometries handed over (no copies are made, so that a
// large set is not held twice).
GeomPtr union_taking(const GeosContext& geos, std::vector<GeomPtr> parts) {
  const GEOSContextHandle_t h = geos.handle();
  std::vector<GEOSGeometry*> owned;
  // Reserved before the first release: push_back then cannot throw while raw pointers are without
  // an owner.
  owned.reserve(parts.size());
  for (GeomPtr& p : parts) owned.push_back(p.release());
  GEOSGeometry* made =
      GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, owned.data(), static_cast<unsigned>(owned.size()));
  if (!made)
    for (GEOSGeometry* g : owned) GEOSGeom_destroy_r(h, g);
  GeomPtr coll = geos.own(made, "collection");
  return geos.own(GEOSUnaryUnion_r(h, coll.get()), "union");
}

bool is_ring(const GeosContext& geos, const GEOSGeometry* g) {
  if (geos.type_id(g) != GEOS_LINESTRING || geos.is_empty(g)) return false;
  // A GEOS failure (2) counts as "not a ring" here, whereas intersects throws on it.
  return GEOSisRing_r(geos.handle(), g) == 1;
}

bool intersects(const GeosContext& geos, const GEOSGeometry* a, const GEOSGeometry* b) {
  const char r = GEOSIntersects_r(geos.handle(), a, b);
  if (r == 2) throw GeosError("intersects: " + geos.last_error());
  return r == 1;
}

XY mid(const XY& a, const XY& b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; }

}  // namespace

std::string sub_plot_layer(std::string_view clean_name, int k) {
  // The index has at least two digits: 3 gives "_03", 12 gives "_12", 100 gives "_100". It goes in
  // as the suffix, apart from the name that may be shortened.
  std::string idx = std::to_string(k);
  if (idx.size() < 2) idx = "0" + idx;
  return fit_dxf_name("3D-SUB_PLOT_", clean_name, "_" + idx);
}

void draw_poly_3d(const GeosContext& geos, const GEOSGeometry* geom, dxf::Space& msp, std::string_view layer,
                  int color, double z) {
  // Only exterior rings are drawn, flat at height z, so holes do not show. Geometry other than a
  // polygon or multipolygon draws nothing.
  const int type = geos.type_id(geom);
  auto one = [&](const GEOSGeometry* poly) {
    if (geos.is_empty(poly)) return;
    const XYList ring = geos.exterior(poly);
    if (ring.empty()) return;
    XYZList pts;
    pts.reserve(ring.size());
    for (const XY& p : ring) pts.push_back({p.x, p.y, z});
    msp.add_polyline3d(pts, false, dxf::Attribs{.layer = layer, .color = color});
  };
  if (type == GEOS_POLYGON) {
    one(geom);
  } else if (type == GEOS_MULTIPOLYGON) {
    for (int k = 0; k < geos.num_geometries(geom); ++k) one(geos.part(geom, k));
  }
}

// Relies on the known result that a smallest enclosing rectangle has one side along an edge of the
// convex hull. Trying every hull edge is therefore enough; the cost grows with the square of the
// hull's point count.
GeomPtr minimum_area_rectangle(const GeosContext& geos, const GEOSGeometry* g) {
  const GEOSContextHandle_t h = geos.handle();
  GeomPtr hull = geos.own(GEOSConvexHull_r(h, g), "convex hull");
  if (geos.type_id(hull.get()) != GEOS_POLYGON) {
    // A hull of no area: its envelope stands for the rectangle.
    return geos.own(GEOSEnvelope_r(h, hull.get()), "envelope");
  }
  XYList pts = geos.exterior(hull.get());
  // The closing point would repeat the first one; the modulo below joins the last point back to
  // the first instead.
  if (pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
  double best = std::numeric_limits<double>::infinity();
  XYList corners;
  for (std::size_t e = 0; e < pts.size(); ++e) {
    const XY& a = pts[e];
    const XY& b = pts[(e + 1) % pts.size()];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    // The negated test skips a NaN length as well as a zero one, neither of which gives a
    // direction.
    if (!(len > 0.0)) continue;
    const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;  // along the edge
    const double vx = -uy, vy = ux;                                 // across it
    // Each range starts inverted, from +infinity to -infinity, so the first point sets both ends.
    double umin = std::numeric_limits<double>::infinity(), umax = -umin, vmin = umin, vmax = -umin;
    for (const XY& p : pts) {
      const double u = (p.x - a.x) * ux + (p.y - a.y) * uy;
      const double v = (p.x - a.x) * vx + (p.y - a.y) * vy;
      umin = std::min(umin, u);
      umax = std::max(umax, u);
      vmin = std::min(vmin, v);
      vmax = std::max(vmax, v);
    }
    const double area = (umax - umin) * (vmax - vmin);
    // The first of several equal rectangles stays, so for a square hull the result follows the
    // order of the hull's points.
    if (area < best) {
      best = area;
      auto at = [&](double u, double v) { return XY{a.x + u * ux + v * vx, a.y + u * uy + v * vy}; };
      // The corners go round the rectangle, so neighbours in the list share a side. peak_cut_line
      // counts on this when it compares the first two sides.
      corners = {at(umin, vmin), at(umax, vmin), at(umax, vmax), at(umin, vmax)};
    }
  }
  if (corners.empty()) return geos.own(GEOSEnvelope_r(h, hull.get()), "envelope");
  return geos.polygon(corners);
}

// Gives a line long enough to cross the zone around the peaks. Several rings yield a path through
// their centroids; a single ring yields the long axis of its smallest rectangle. No rings give
// null.
GeomPtr peak_cut_line(const GeosContext& geos, const std::vector<const GEOSGeometry*>& rings) {
  if (rings.empty()) return nullptr;
  if (rings.size() > 1) {
    XYList centers;
    for (const GEOSGeometry* r : rings) centers.push_back(geos.centroid(r));
    std::sort(centers.begin(), centers.end(),
              [](const XY& a, const XY& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    const XY p_start = centers.front(), p_end = centers.back();
    double dx = p_end.x - p_start.x, dy = p_end.y - p_start.y;
    // With the end centroids this close in both directions, the extension would have almost no
    // length, so an east-west direction of length 1 is used.
    if (std::abs(dx) < 0.1 && std::abs(dy) < 0.1) {
      dx = 1.0;
      dy = 0.0;
    }
    // Both ends are extended by five times the span. Centroids (0,0), (10,0), (20,10) have a span
    // of (20, 10), so the line starts at (-100,-50) and ends at (120,60).
    XYList line{{p_start.x - 5.0 * dx, p_start.y - 5.0 * dy}};
    line.insert(line.end(), centers.begin(), centers.end());
    line.push_back({p_end.x + 5.0 * dx, p_end.y + 5.0 * dy});
    return geos.line(line);
  }
  GeomPtr obb = minimum_area_rectangle(geos, rings.front());
  const XYList c = geos.exterior(obb.get());
  if (c.size() < 4) return nullptr;
  const double d01 = std::hypot(c[1].x - c[0].x, c[1].y - c[0].y);
  const double d12 = std::hypot(c[2].x - c[1].x, c[2].y - c[1].y);
  XY p1, p2;
  // The axis joins the middles of the two shorter sides. Corners (0,0), (10,0), (10,4), (0,4) have
  // sides 10 and 4, so it runs from (10,2) to (0,2); the extension by 20 lengths below makes that
  // (210,2) to (-200,2).
  if (d01 > d12) {
    p1 = mid(c[1], c[2]);
    p2 = mid(c[3], c[0]);
  } else {
    p1 = mid(c[0], c[1]);
    p2 = mid(c[2], c[3]);
  }
  const double dx = p2.x - p1.x, dy = p2.y - p1.y;
  return geos.line({{p1.x - 20.0 * dx, p1.y - 20.0 * dy}, {p2.x + 20.0 * dx, p2.y + 20.0 * dy}});
}

// Merges the zone's outline and the line into one set of noded lines, lets GEOS build the faces
// they enclose, and keeps the faces inside the zone. A line that does not cross a polygon leaves
// it in one piece.
std::vector<GeomPtr> split_by_line(const GeosContext& geos, const GEOSGeometry* zone, const GEOSGeometry* line) {
  const GEOSContextHandle_t h = geos.handle();
  const int type = geos.type_id(zone);
  std::vector<const GEOSGeometry*> polys;
  if (type == GEOS_POLYGON) {
    polys.push_back(zone);
  } else if (type == GEOS_MULTIPOLYGON) {
    for (int k = 0; k < geos.num_geometries(zone); ++k) polys.push_back(geos.part(zone, k));
  } else {
    // Throws for other types, and the caller then keeps its zone uncut.
    throw GeosError("không cắt được hình loại " + geos.type_name(zone));
  }
  std::vector<GeomPtr> out;
  for (const GEOSGeometry* p : polys) {
    GeomPtr boundary = geos.own(GEOSBoundary_r(h, p), "boundary");
    GeomPtr noded = geos.own(GEOSUnion_r(h, boundary.get(), line), "union");
    const GEOSGeometry* in[1] = {noded.get()};
    // Stretches of the line that enclose nothing, such as its ends beyond the zone, form no face.
    GeomPtr faces = geos.own(GEOSPolygonize_r(h, in, 1), "polygonize");
    PreparedPtr prep = geos.prepare(p);
    for (int k = 0; k < geos.num_geometries(faces.get()); ++k) {
      const GEOSGeometry* f = geos.part(faces.get(), k);
      // The boundary includes the holes, so a hole comes back as a face too; this test drops it. A
      // point on the surface is inside its face even when the face is concave, which a centroid
      // need not be.
      GeomPtr pos = geos.own(GEOSPointOnSurface_r(h, f), "point on surface");
      const char inside = GEOSPreparedContains_r(h, prep.get(), pos.get());
      if (inside == 2) throw GeosError("contains: " + geos.last_error());
      // The face belongs to `faces`, which goes at the end of this round, so a copy is kept.
      if (inside == 1) out.push_back(geos.clone(f));
    }
  }
  return out;
}

// Widens a branch line by kBandHalfWidth to each side with flat ends, so a band does not reach
// past the ends of an open line. A multi-part line is buffered part by part and the strips are
// then united.
GeomPtr branch_band(const GeosContext& geos, const GEOSGeometry* line) {
  const int n = geos.num_geometries(line);
  if (n <= 1) return geos.buffer_flat_mitre(line, kBandHalfWidth, 5.0, 16);
  // The strips are buffered side by side, each worker with a GEOS context of
  // its own.
  const std::size_t lines = static_cast<std::size_t>(n);
  const std::size_t workers = lines >= 32 ? worker_count(lines) : 1;
  const WorkerContexts contexts(geos, workers);
  std::vector<GeomPtr> strips(lines);
  run_tasks(lines, workers, [&](std::size_t k, std::size_t w) {
    const GeosContext& g = contexts[w];
    // Each task writes only its own slot, so the workers need no lock and the strips keep the
    // order of the lines.
    strips[k] = g.buffer_flat_mitre(g.part(line, static_cast<int>(k)), kBandHalfWidth, 5.0, 16);
  });
  return union_taking(geos, std::move(strips));
}

// Pieces below kMinAreaClean are folded one after another into the larger plot they border most. A
// plot that has grown this way is the one later small pieces are compared with, so the result
// depends on the order of the pieces.
std::vector<GeomPtr> merge_small_pieces(const GeosContext& geos, std::vector<GeomPtr> pieces) {
  const GEOSContextHandle_t h = geos.handle();
  std::vector<GeomPtr> final_plots, garbage_plots;
  for (GeomPtr& p : pieces) {
    if (geos.area(p.get()) < kMinAreaClean)
      garbage_plots.push_back(std::move(p));
    else
      final_plots.push_back(std::move(p));
  }
  for (GeomPtr& g : garbage_plots) {
    // The margin of 2.0 finds neighbours across a narrow gap as well as touching ones.
    GeomPtr search_zone = geos.valid_or_repaired(geos.buffer(g.get(), 2.0, 16));
    const auto sbox = geos.bounds(search_zone.get());
    int best_neighbor_idx = -1;
    double max_touch_length = 0.0;
    for (std::size_t k = 0; k < final_plots.size(); ++k) {
      const GEOSGeometry* f = final_plots[k].get();
      if (geos.is_empty(f) || box_distance(sbox, geos.bounds(f)) > 0.0) continue;
      if (!intersects(geos, search_zone.get(), f)) continue;
      GeomPtr contact = geos.own(GEOSIntersection_r(h, search_zone.get(), f), "intersection");
      // The overlap is usually a polygon, whose length in GEOS is its perimeter. The neighbour
      // with the greatest value wins, and the first one on a tie.
      const double len = geos.length(contact.get());
      if (len > max_touch_length) {
        max_touch_length = len;
        best_neighbor_idx = static_cast<int>(k);
      }
    }
    if (best_neighbor_idx >= 0) {
      GeomPtr& best = final_plots[static_cast<std::size_t>(best_neighbor_idx)];
      GeomPtr combined = geos.own(GEOSUnion_r(h, best.get(), g.get()), "union");
      // Growing and then shrinking by 0.1 closes gaps up to 0.2 wide between the two, so that
      // pieces which only nearly touch become one polygon.
      GeomPtr grown = geos.buffer(combined.get(), 0.1, 16);
      // The shrink can leave a ring touching or crossing itself where two
      // stretches of the outline come within the closing distance.
      best = geos.valid_or_repaired(geos.buffer(grown.get(), -0.1, 16));
    } else if (geos.area(g.get()) > kMinLoneSmallPiece) {
      // A small piece without a neighbour survives only above kMinLoneSmallPiece; a smaller one is
      // dropped. Once added here, it can take in the small pieces that follow.
      final_plots.push_back(std::move(g));
    }
  }
  return final_plots;
}

std::vector<GeomPtr> generate_sub_plots_by_branchnew(ZonePartitionScope& s, const GEOSGeometry* clean_poly,
                                                     double z_max, double z_min, double step) {
  const GeosContext& geos = s.geos;
  const GEOSContextHandle_t h = geos.handle();
  const std::string& name = s.name_b;
  s.post("log", "---" + name + " :  Đang phân tích cấu trúc sườn núi (Spatial Partitioning) ---");
  // A zero or negative step would never bring the sweep down to z_min. The negated comparison also
  // refuses NaN.
  if (!(step > 0.0) || !std::isfinite(step)) throw TerrainError("bước quét cao độ không hợp lệ: " + num_text(step));

  // 1. The levels of the sweep, from the top down (never reaching z_min).
  std::vector<double> levels;
  // Refuses an overlong sweep before any level is stored; the count inside the loop still holds
  // the bound if repeated subtraction rounds differently.
  if (z_max > z_min && (z_max - z_min) / step > static_cast<double>(kMaxSweepLevels))
    throw TerrainError("quá nhiều mức cao độ để phân khu (" + num_text(z_max) + "m -> " + num_text(z_min) + "m)");
  // From 10 down to 7 with step 1 the levels are 10, 9 and 8; 7 itself is left out.
  for (double curr_z = z_max; curr_z > z_min; curr_z -= step) {
    if (static_cast<long long>(levels.size()) >= kMaxSweepLevels)
      throw TerrainError("quá nhiều mức cao độ để phân khu (" + num_text(z_max) + "m -> " + num_text(z_min) + "m)");
    levels.push_back(curr_z);
  }

  // 2. Chaining the level segments into branches. All levels are traced in
  // one pass of the grid; the cut and the chaining go level by level.
  struct Branch {
    std::vector<GeomPtr> segs;
    std::vector<GeomPtr> rings;  // the closed ones among segs, kept past the union
    // This box and grid describe the newest segment only, and both are replaced together whenever
    // the branch grows.
    Bounds last_box{};
    std::unique_ptr<SegmentGrid> last_grid;  // the segments of the last seg
  };
  // Whether two lines come nearer than kBranchJoinDistance: the distance GEOS
  // gives between them (vertex to segment both ways, 0 where they cross).
  auto grid_of = [](const XYList& pts, const Bounds& box) {
    auto g = std::make_unique<SegmentGrid>(box.minx, box.miny, box.maxx, box.maxy, kBranchJoinDistance);
    g->add(pts);
    return g;
  };
  std::vector<Branch> all_branches;
  // The result is indexed like `levels`, so traced[k] holds the lines at levels[k].
  std::vector<std::vector<XYList>> traced = s.engine.trace_all(levels);
  const ContourCutter cutter(geos, clean_poly, "snap");
  for (std::size_t k = 0; k < levels.size(); ++k) {
    std::vector<GeomPtr> segs = cutter.cut(traced[k]);
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<XYList>().swap(traced[k]);  // each level's lines go once cut
    for (GeomPtr& seg : segs) {
      // Box and points are read before the segment is moved into a branch, because the new grid is
      // built from them afterwards.
      const Bounds box = geos.bounds(seg.get());
      const std::vector<XYList> pts{geos.coords(seg.get())};
      Branch* target = nullptr;
      // A segment joins the first branch, in order of creation, whose newest segment is near
      // enough. Earlier segments of a branch are not looked at, so a branch moves down the slope
      // with the sweep.
      for (Branch& b : all_branches) {
        // The box distance never exceeds the true one, so this skips no branch that the exact test
        // would accept.
        if (box_distance(box, b.last_box) >= kBranchJoinDistance) continue;
        if (b.last_grid->comes_within(pts, kBranchJoinDistance)) {
          target = &b;
          break;
        }
      }
      if (target) {
        target->segs.push_back(std::move(seg));
        target->last_box = box;
        target->last_grid = grid_of(pts.front(), box);
      } else {
        Branch b;
        b.segs.push_back(std::move(seg));
        b.last_box = box;
        b.last_grid = grid_of(pts.front(), box);
        all_branches.push_back(std::move(b));
      }
    }
  }

  // 3. Each branch's line and band, branches side by side (the largest
  // first, each worker with a GEOS context of its own); then the longest
  // branch first (stable).
  struct Ranked {
    // Index into all_branches, kept because sorting moves the Ranked entries away from their
    // branches.
    std::size_t branch = 0;
    double length = 0.0;
    bool ring = false;  // the branch line is one closed line
    GeomPtr band;
  };
  // Sized in advance: each task fills the entry of its own branch and the vector does not grow
  // while workers write.
  std::vector<Ranked> ranked(all_branches.size());
  {
    std::vector<std::size_t> order(all_branches.size());
    std::vector<std::size_t> size(all_branches.size(), 0);
    for (std::size_t b = 0; b < all_branches.size(); ++b) {
      order[b] = b;
      for (const GeomPtr& g : all_branches[b].segs)
        size[b] += static_cast<std::size_t>(std::max(0, GEOSGetNumCoordinates_r(h, g.get())));
    }
    // Starting with the most points keeps a large branch from being the last to begin. Results go
    // to ranked[b], so this order affects only the timing.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return size[a] > size[b]; });
    const std::size_t workers = worker_count(order.size());
    const WorkerContexts contexts(geos, workers);
    run_tasks(order.size(), workers, [&](std::size_t t, std::size_t w) {
      const GeosContext& g = contexts[w];
      const std::size_t b = order[t];
      // Only the closed segments are looked at again (a hilltop's rings):
      // the rest go into the branch line, which is dropped once its band is
      // made.
      Branch& br = all_branches[b];
      // The rings are cloned first, because the union below takes the segments over and leaves the
      // branch without them.
      for (const GeomPtr& seg : br.segs)
        if (is_ring(g, seg.get())) br.rings.push_back(g.clone(seg.get()));
      GeomPtr u = union_taking(g, std::move(br.segs));
      br.segs.clear();
      ranked[b].branch = b;
      ranked[b].length = g.length(u.get());
      // True only when the union is a single closed line; a branch whose union has several parts
      // is not a ring.
      ranked[b].ring = is_ring(g, u.get());
      ranked[b].band = branch_band(g, u.get());
    });
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.length > b.length; });

  // 4. Bands, taken in order.
  GeomPtr occupied_zones;
  std::vector<GeomPtr> sub_plots;
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    const Branch& branch = all_branches[ranked[i].branch];
    GeomPtr mask = geos.valid_or_repaired(std::move(ranked[i].band));
    // Only the longest branch can be the peak, so at most one zone is split along a cut line.
    const bool is_peak = i == 0 && ranked[i].ring;
    GeomPtr current = geos.own(GEOSIntersection_r(h, clean_poly, mask.get()), "intersection");
    mask.reset();
    // Ground claimed by an earlier band is taken out, so where two bands overlap the longer branch
    // keeps the shared part.
    if (occupied_zones && !geos.is_empty(current.get()))
      current = geos.own(GEOSDifference_r(h, current.get(), occupied_zones.get()), "difference");
    // A skipped remainder is not added to occupied_zones, so a later band may still claim that
    // ground.
    if (geos.is_empty(current.get()) || geos.area(current.get()) <= kMinZoneCandidate) continue;
    current = geos.valid_or_repaired(std::move(current));

    std::vector<GeomPtr> parts_to_process;
    if (is_peak) {
      s.post("log", name + " --> Đang phân tích cấu trúc đỉnh phức tạp cho lô " + int_text(static_cast<long long>(i)) +
                        "...");
      std::vector<const GEOSGeometry*> rings;
      for (const GeomPtr& g : branch.rings) rings.push_back(g.get());
      GeomPtr cut_line = peak_cut_line(geos, rings);
      if (rings.size() > 1)
        s.post("log", "    + Đã nối " + int_text(static_cast<long long>(rings.size())) + " điểm đỉnh " + name +
                          " thành đường xương sống.");
      else if (rings.size() == 1)
        s.post("log", "  " + name + "  + Đã xác định trục cắt từ một đỉnh duy nhất.");
      if (cut_line) {
        try {
          std::vector<GeomPtr> split_results = split_by_line(geos, current.get(), cut_line.get());
          std::vector<GeomPtr> temp_parts;
          double kept = 0.0;
          for (GeomPtr& p : split_results) {
            const double a = geos.area(p.get());
            if (a > kMinSplitPiece) {
              kept += a;
              temp_parts.push_back(std::move(p));
            }
          }
          // Guards against a split that loses ground, either in the cut or through pieces at or
          // below kMinSplitPiece. For a zone of 1000, kept pieces of 600 and 340 make 940, below
          // 950, and the zone stays whole.
          if (kept < 0.95 * geos.area(current.get())) {
            s.post("log", "    ! Canh bao: " + name + "Lenh split co the lam mat du lieu, giu nguyen lo.");
          } else {
            parts_to_process = std::move(temp_parts);
          }
        } catch (const std::exception& e) {
          // A failed cut costs only the split: `current` has not been moved yet, so the zone goes
          // on in one piece below.
          s.post("error", " " + name + ":   ! Loi khi cat: " + failure_text(e) + ", giu nguyen lo.");
          parts_to_process.clear();
        }
      }
    }
    // An empty list stands for every case without a usable split: not a peak, no cut line, too
    // much ground lost or an error.
    if (parts_to_process.empty()) parts_to_process.push_back(std::move(current));
    for (GeomPtr& piece : parts_to_process) {
      piece = geos.valid_or_repaired(std::move(piece));
      if (!occupied_zones) {
        // Cloned because the piece itself moves into sub_plots below. The claimed ground has to be
        // updated before that move.
        occupied_zones = geos.clone(piece.get());
      } else {
        occupied_zones = union_of(geos, {occupied_zones.get(), piece.get()});
      }
      sub_plots.push_back(std::move(piece));
    }
  }

  // 5. Clean-up: explode, fold small pieces, simplify, draw.
  s.post("log", "--- Bat dau hau kiem va ve CAD cho " + int_text(static_cast<long long>(sub_plots.size())) +
                    " phan khu thuộc " + name + " ---");
  std::vector<GeomPtr> exploded;
  for (GeomPtr& p : sub_plots) {
    if (geos.is_empty(p.get())) continue;
    // Parts are separated so that merge_small_pieces judges each by its own area; a tiny island
    // would otherwise hide in a large multipolygon.
    if (geos.type_id(p.get()) == GEOS_MULTIPOLYGON) {
      for (int k = 0; k < geos.num_geometries(p.get()); ++k) exploded.push_back(geos.clone(geos.part(p.get(), k)));
    } else {
      exploded.push_back(std::move(p));
    }
  }
  std::vector<GeomPtr> final_plots = merge_small_pieces(geos, std::move(exploded));
  std::vector<GeomPtr> cleaned;
  for (std::size_t k = 0; k < final_plots.size(); ++k) {
    // The simplification moves the outline within a tolerance of 0.1, and this GEOS variant keeps
    // a polygon from collapsing, as plain simplification might.
    GeomPtr clean_p =
        geos.valid_or_repaired(geos.own(GEOSTopologyPreserveSimplify_r(h, final_plots[k].get(), 0.1), "simplify"));
    const int idx = static_cast<int>(k);
    // Colours cycle from 1 to 7: index 0 gives 1, 6 gives 7, and 7 gives 1 again. The layer number
    // equals the plot's position in the returned list, and the outline lies 20 above the top of
    // the sweep.
    draw_poly_3d(geos, clean_p.get(), s.msp, sub_plot_layer(s.clearn_selected_name, idx), idx % 7 + 1, z_max + 20.0);
    cleaned.push_back(std::move(clean_p));
  }
  // What the partition held is handed back before the floors are cut: they
  // run on other threads, whose heaps would not reuse it.
  release_free_heap();
  return cleaned;
}

}  // namespace lw

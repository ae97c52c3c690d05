/*
 * Computes heights on a triangle's plane and cuts traced contour lines to an area. The constructor
 * of ContourCutter prepares the area once; cut and clip then send each line through inside_part,
 * which gives back nothing, the unchanged line or an intersection. The cutter holds a reference to
 * the context and, unless the mode is "offset", a plain pointer to `poly`, so both must outlive
 * it.
 */
#include "drawing/plane_contours.h"

#include <algorithm>

namespace lw {

double get_z_on_plane(double x, double y, const std::array<XYZ, 3>& tri_pts) {
  const XYZ& p1 = tri_pts[0];
  const XYZ& p2 = tri_pts[1];
  const XYZ& p3 = tri_pts[2];
  const double ux = p2.x - p1.x, uy = p2.y - p1.y, uz = p2.z - p1.z;
  const double wx = p3.x - p1.x, wy = p3.y - p1.y, wz = p3.z - p1.z;
  // (a, b, c) is the cross product of the two edge vectors, the plane's normal. For (0,0,0),
  // (1,0,1), (0,1,0) it is (-1, 0, 1) with d = 0, so the height at (x, y) is x.
  const double a = uy * wz - uz * wy;
  const double b = uz * wx - ux * wz;
  const double c = ux * wy - uy * wx;
  const double d = -(a * p1.x + b * p1.y + c * p1.z);
  // c is twice the signed plan area of the triangle, so it is the divisor that vanishes when the
  // points line up in plan.
  if (c != 0.0) return -(a * x + b * y + d) / c;
  return p1.z;
}

std::vector<GeomPtr> get_all_contour_segments(const GeosContext& geos, ContourTracer& engine, double z,
                                              const GEOSGeometry* poly, std::string_view mode) {
  return cut_contour_pieces(geos, engine.trace(z), poly, mode);
}

std::vector<GeomPtr> cut_contour_pieces(const GeosContext& geos, const std::vector<XYList>& pieces,
                                        const GEOSGeometry* poly, std::string_view mode) {
  if (pieces.empty()) return {};
  return ContourCutter(geos, poly, mode).cut(pieces);
}

ContourCutter::ContourCutter(const GeosContext& geos, const GEOSGeometry* poly, std::string_view mode) : geos_(geos) {
  cutting_ = poly;
  // shrunk_ owns the smaller area that cutting_ then points to. A narrow area can vanish in the
  // shrink, which the emptiness test below picks up.
  if (mode == "offset") {
    shrunk_ = geos.valid_or_repaired(geos.buffer(poly, -0.5, 16));
    cutting_ = shrunk_.get();
  }
  empty_ = geos.is_empty(cutting_);
  // prepared_ stays unset here; inside_part returns on empty_ before it would use it.
  if (empty_) return;
  box_ = geos.bounds(cutting_);
  prepared_ = geos.prepare(cutting_);
}

GeomPtr ContourCutter::inside_part(const XYList& piece, bool& whole) const {
  whole = false;
  if (piece.empty() || empty_) return nullptr;
  const GeosContext& geos = geos_;
  const GEOSContextHandle_t h = geos.handle();
  bool moves = false;
  double minx = piece.front().x, maxx = minx, miny = piece.front().y, maxy = miny;
  for (const XY& p : piece) {
    moves = moves || !(p == piece.front());
    minx = std::min(minx, p.x);
    maxx = std::max(maxx, p.x);
    miny = std::min(miny, p.y);
    maxy = std::max(maxy, p.y);
  }
  if (!moves) return nullptr;  // a crossing through one node only: no length, nothing to cut
  // Wholly outside the area's box: the intersection would be empty.
  if (maxx < box_.minx || minx > box_.maxx || maxy < box_.miny || miny > box_.maxy) return nullptr;
  GeomPtr line = geos.line(piece);
  // "Properly" means that a line touching the area's edge does not count as inside; it goes on to
  // the intersection. GEOS returns 2 when the predicate itself fails.
  const char inside = GEOSPreparedContainsProperly_r(h, prepared_.get(), line.get());
  if (inside == 2) throw GeosError("contains: " + geos.last_error());
  if (inside == 1) {
    whole = true;
    return line;
  }
  const char touches = GEOSPreparedIntersects_r(h, prepared_.get(), line.get());
  if (touches == 2) throw GeosError("intersects: " + geos.last_error());
  if (touches == 0) return nullptr;
  GeomPtr cut = geos.own(GEOSIntersection_r(h, line.get(), cutting_), "intersection");
  if (geos.is_empty(cut.get())) return nullptr;
  return cut;
}

std::vector<GeomPtr> ContourCutter::cut(const std::vector<XYList>& pieces) const {
  std::vector<GeomPtr> out;
  const GeosContext& geos = geos_;
  auto keep = [&](const GEOSGeometry* part) {
    // A part of exactly 10 is dropped. The part belongs to the cut geometry, which dies with this
    // round of the loop, hence the clone.
    if (geos.length(part) > 10.0) out.push_back(geos.clone(part));
  };
  for (const XYList& piece : pieces) {
    bool whole = false;
    GeomPtr part = inside_part(piece, whole);
    if (!part) continue;
    if (whole) {
      if (geos.length(part.get()) > 10.0) out.push_back(std::move(part));
      continue;
    }
    const int type = geos.type_id(part.get());
    if (type == GEOS_LINESTRING) {
      keep(part.get());
    } else if (type == GEOS_MULTILINESTRING) {
      for (int k = 0; k < geos.num_geometries(part.get()); ++k) keep(geos.part(part.get(), k));
    }
  }
  return out;
}

std::vector<XYList> ContourCutter::clip(const std::vector<XYList>& lines) const {
  std::vector<XYList> out;
  const GeosContext& geos = geos_;
  // Line parts of a cut, at any depth of a mixed collection (a line that
  // also touches the area's edge in a point).
  auto keep = [&](auto&& self, const GEOSGeometry* g) -> void {
    const int type = geos.type_id(g);
    if (type == GEOS_LINESTRING) {
      XYList pts = geos.coords(g);
      if (pts.size() >= 2) out.push_back(std::move(pts));
    } else if (type == GEOS_MULTILINESTRING || type == GEOS_GEOMETRYCOLLECTION) {
      for (int k = 0; k < geos.num_geometries(g); ++k) self(self, geos.part(g, k));
    }
  };
  for (const XYList& line : lines) {
    bool whole = false;
    GeomPtr part = inside_part(line, whole);
    if (!part) continue;
    if (whole) {
      out.push_back(line);
      continue;
    }
    keep(keep, part.get());
  }
  return out;
}

}  // namespace lw

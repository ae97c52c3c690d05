#include "drawing/plane_contours.h"

#include <algorithm>

namespace lw {

double get_z_on_plane(double x, double y, const std::array<XYZ, 3>& tri_pts) {
  const XYZ& p1 = tri_pts[0];
  const XYZ& p2 = tri_pts[1];
  const XYZ& p3 = tri_pts[2];
  const double ux = p2.x - p1.x, uy = p2.y - p1.y, uz = p2.z - p1.z;
  const double wx = p3.x - p1.x, wy = p3.y - p1.y, wz = p3.z - p1.z;
  const double a = uy * wz - uz * wy;
  const double b = uz * wx - ux * wz;
  const double c = ux * wy - uy * wx;
  const double d = -(a * p1.x + b * p1.y + c * p1.z);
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
  if (mode == "offset") {
    shrunk_ = geos.valid_or_repaired(geos.buffer(poly, -0.5, 16));
    cutting_ = shrunk_.get();
  }
  empty_ = geos.is_empty(cutting_);
  if (empty_) return;
  box_ = geos.bounds(cutting_);
  prepared_ = geos.prepare(cutting_);
}

std::vector<GeomPtr> ContourCutter::cut(const std::vector<XYList>& pieces) const {
  std::vector<GeomPtr> out;
  if (pieces.empty() || empty_) return out;
  const GeosContext& geos = geos_;
  const GEOSContextHandle_t h = geos.handle();
  const auto& box = box_;
  for (const XYList& piece : pieces) {
    if (piece.empty()) continue;
    bool moves = false;
    double minx = piece.front().x, maxx = minx, miny = piece.front().y, maxy = miny;
    for (const XY& p : piece) {
      moves = moves || !(p == piece.front());
      minx = std::min(minx, p.x);
      maxx = std::max(maxx, p.x);
      miny = std::min(miny, p.y);
      maxy = std::max(maxy, p.y);
    }
    if (!moves) continue;  // a crossing through one node only: no length, nothing to cut
    // Wholly outside the area's box: the intersection would be empty.
    if (maxx < box.minx || minx > box.maxx || maxy < box.miny || miny > box.maxy) continue;
    GeomPtr line = geos.line(piece);
    auto keep = [&](const GEOSGeometry* part) {
      if (geos.length(part) > 10.0) out.push_back(geos.clone(part));
    };
    const char inside = GEOSPreparedContainsProperly_r(h, prepared_.get(), line.get());
    if (inside == 2) throw GeosError("contains: " + geos.last_error());
    if (inside == 1) {
      if (geos.length(line.get()) > 10.0) out.push_back(std::move(line));
      continue;
    }
    const char touches = GEOSPreparedIntersects_r(h, prepared_.get(), line.get());
    if (touches == 2) throw GeosError("intersects: " + geos.last_error());
    if (touches == 0) continue;
    GeomPtr cut = geos.own(GEOSIntersection_r(h, line.get(), cutting_), "intersection");
    if (geos.is_empty(cut.get())) continue;
    const int type = geos.type_id(cut.get());
    if (type == GEOS_LINESTRING) {
      keep(cut.get());
    } else if (type == GEOS_MULTILINESTRING) {
      for (int k = 0; k < geos.num_geometries(cut.get()); ++k) keep(geos.part(cut.get(), k));
    }
  }
  return out;
}

}  // namespace lw

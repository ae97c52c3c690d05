#pragma once
// Plane heights and the contour lines of the fine elevation grid cut to an
// area.
#include <array>
#include <string_view>
#include <vector>

#include "terrain/contour_tracer.h"
#include "common/geometry_types.h"
#include "common/geos.h"

namespace lw {

// Height at (x, y) of the plane through the three points; the first point's
// height when the plane is vertical (the points on one line or equal).
double get_z_on_plane(double x, double y, const std::array<XYZ, 3>& tri_pts);

// The contour lines of the grid behind `engine` (the current feature's fine
// elevation grid) at height `z`, cut to `poly` — shrunk by 0.5 m first in
// mode "offset" — as plan line strings longer than 10 m, in the tracer's
// order and, within one line, in the order of the intersection's parts.
// Failures of GEOS reach the caller as GeosError.
// Cuts traced lines to one area, the area prepared once for many levels.
// Gives the same pieces as get_all_contour_segments: a line wholly inside
// the area is taken as it is, one wholly outside is skipped, any other is
// intersected.
class ContourCutter {
 public:
  ContourCutter(const GeosContext& geos, const GEOSGeometry* poly, std::string_view mode = "snap");
  std::vector<GeomPtr> cut(const std::vector<XYList>& pieces) const;
  // The parts of `lines` inside the area as point lists, with no length
  // limit: a line wholly inside is kept as it is, one that misses the area
  // is dropped, any other is cut where it meets the area's edges (a hole is
  // outside the area), its parts in the order of the intersection.
  std::vector<XYList> clip(const std::vector<XYList>& lines) const;

 private:
  // The piece's share of the area: null when they do not meet; the piece's
  // own line when it lies wholly inside (`whole` set); else the
  // intersection.
  GeomPtr inside_part(const XYList& piece, bool& whole) const;
  const GeosContext& geos_;
  GeomPtr shrunk_;
  const GEOSGeometry* cutting_ = nullptr;
  PreparedPtr prepared_;
  GeosContext::Bounds box_{};
  bool empty_ = true;
};

// The cutting step alone, for lines already traced at one level (in the
// tracer's order): the same pieces as get_all_contour_segments gives.
std::vector<GeomPtr> cut_contour_pieces(const GeosContext& geos, const std::vector<XYList>& pieces,
                                        const GEOSGeometry* poly, std::string_view mode = "snap");

std::vector<GeomPtr> get_all_contour_segments(const GeosContext& geos, ContourTracer& engine, double z,
                                              const GEOSGeometry* poly, std::string_view mode = "snap");

}  // namespace lw

#pragma once
// What the route picking window shows and how its view zooms, kept free of
// widgets: the site overlay as plain marks in the local metre frame (made on
// the build thread, drawn by the window) and the wheel zoom step.
#include <optional>
#include <string>
#include <vector>

#include "common/geometry_types.h"
#include "common/geos.h"
#include "terrain/terrain_grid.h"

namespace lw {

// One mark of the site overlay, in drawing order.
struct OverlayMark {
  enum class Kind {
    parcel_outline,  // dotted grey outline of a plot (closed ring)
    parcel_label,    // a plot's name at its centroid (one point)
    parcel_line,     // a line feature
    parcel_point,    // a point feature (one point)
    plot_outline,    // the outline of the plot whose grid is shown, in red
  };
  Kind kind = Kind::parcel_line;
  XYList pts;
  std::string text;  // labels only: the name exactly as stored
  friend bool operator==(const OverlayMark&, const OverlayMark&) = default;
};

// A feature of the site in the local frame, as the overlay reads it.
struct NamedGeometry {
  std::string name;
  const GEOSGeometry* geometry = nullptr;
};

// A plot's label is drawn only when its own area (holes taken out) is
// strictly above this, m².
inline constexpr double kLabelMinArea = 100.0;

// The overlay's marks: for each entry in order, a polygon's outer ring, its
// holes and, when its area is above kLabelMinArea, its label at the
// centroid; a line's vertices; a point. Other geometry kinds ("MultiPolygon",
// collections, ...) draw nothing. Last the holes and then the exterior ring of
// `p_poly` (nothing when null), so that the red outer edge comes last.
// Throws std::invalid_argument for an entry without geometry, GeosError when
// GEOS fails on one.
std::vector<OverlayMark> site_overlay_marks(const std::vector<NamedGeometry>& parcels, const GEOSGeometry* p_poly,
                                            const GeosContext& geos);

// What the picking window is given: the route grid and the overlay.
struct PickingMap {
  TerrainGrid grid;
  std::vector<OverlayMark> overlay;
};

// --- Wheel zoom.

// One axis of the view: (first limit, second limit).
struct AxisLimits {
  double first = 0.0;
  double second = 0.0;
  friend bool operator==(const AxisLimits&, const AxisLimits&) = default;
};

struct ViewLimits {
  AxisLimits x;
  AxisLimits y;
};

inline constexpr double kWheelBaseScale = 1.2;
// The view never gets narrower than this (metres) ...
inline constexpr double kMinViewWidth = 1e-3;
// ... nor wider than this many times the grid's extent.
inline constexpr double kMaxViewGrowth = 1000.0;

enum class WheelDirection { up, down, none };

// One axis scaled by `scale_factor` about `pointer`: the pointer keeps its
// relative place in the view.
AxisLimits zoom_axis(const AxisLimits& cur, double pointer, double scale_factor);

// One wheel step about the pointer (data coordinates of the map): up shows
// 1.2 times less in each direction, down 1.2 times more. Nothing when the
// direction is none, when the view has no width or height, or when the new
// view would be narrower than kMinViewWidth or wider than `max_extent` on
// either axis.
std::optional<ViewLimits> wheel_zoom_step(const ViewLimits& view, WheelDirection dir, double xdata, double ydata,
                                          double max_extent);

// The widest view a grid's map may zoom out to: kMaxViewGrowth times the
// larger of its two extents (at least 1 m).
double max_view_extent(const TerrainGrid& grid);

}  // namespace lw

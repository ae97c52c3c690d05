/*
 * Turns site features into an ordered list of overlay marks and works out the view after a wheel
 * step. The two halves share no state: the overlay half reads geometry through GEOS, while the
 * zoom half is plain arithmetic on axis limits. wheel_zoom_step settles the direction, the pointer
 * and the new size first, and only then has zoom_axis compute each axis.
 */
#include "routes/picking_map.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace lw {

std::vector<OverlayMark> site_overlay_marks(const std::vector<NamedGeometry>& parcels, const GEOSGeometry* p_poly,
                                            const GeosContext& geos) {
  using K = OverlayMark::Kind;
  std::vector<OverlayMark> marks;
  for (const NamedGeometry& entry : parcels) {
    if (!entry.geometry) throw std::invalid_argument("thửa \"" + entry.name + "\" không có hình học");
    const std::string kind = geos.type_name(entry.geometry);
    if (kind == "Polygon") {
      // An empty polygon still yields one mark, without points, and goes round the ring, area and
      // centroid calls.
      if (geos.is_empty(entry.geometry)) {
        marks.push_back({K::parcel_outline, {}, {}});
        continue;
      }
      marks.push_back({K::parcel_outline, geos.exterior(entry.geometry), {}});
      for (XYList& hole : geos.interiors(entry.geometry)) marks.push_back({K::parcel_outline, std::move(hole), {}});
      if (geos.area(entry.geometry) > kLabelMinArea)
        marks.push_back({K::parcel_label, {geos.centroid(entry.geometry)}, entry.name});
    } else if (kind == "LineString") {
      marks.push_back({K::parcel_line, geos.coords(entry.geometry), {}});
    } else if (kind == "Point") {
      marks.push_back({K::parcel_point, geos.is_empty(entry.geometry) ? XYList{} : geos.coords(entry.geometry), {}});
    }
  }
  // The plot's holes (a pond) are drawn in red like its outer edge: no route
  // passes through them.
  if (p_poly) {
    if (geos.is_empty(p_poly)) {
      marks.push_back({K::plot_outline, {}, {}});
    } else {
      for (XYList& hole : geos.interiors(p_poly)) marks.push_back({K::plot_outline, std::move(hole), {}});
      marks.push_back({K::plot_outline, geos.exterior(p_poly), {}});
    }
  }
  return marks;
}

AxisLimits zoom_axis(const AxisLimits& cur, double pointer, double scale_factor) {
  const double x0 = cur.first, x1 = cur.second;
  // The pointer's distance to either limit grows by the same factor: limits 0 and 10, pointer 2
  // and factor 1.2 give a width of 12 and limits -0.4 and 11.6. The current width is the divisor,
  // so it must not be zero; wheel_zoom_step refuses such a view beforehand.
  const double new_w = (x1 - x0) * scale_factor;
  return {pointer - (new_w * (pointer - x0)) / (x1 - x0), pointer + (new_w * (x1 - pointer)) / (x1 - x0)};
}

std::optional<ViewLimits> wheel_zoom_step(const ViewLimits& view, WheelDirection dir, double xdata, double ydata,
                                          double max_extent) {
  double scale_factor = 0.0;
  if (dir == WheelDirection::up)
    scale_factor = 1.0 / kWheelBaseScale;
  else if (dir == WheelDirection::down)
    scale_factor = kWheelBaseScale;
  else
    return std::nullopt;
  if (!std::isfinite(xdata) || !std::isfinite(ydata)) return std::nullopt;
  const double w = view.x.second - view.x.first, h = view.y.second - view.y.first;
  if (!std::isfinite(w) || !std::isfinite(h) || w == 0.0 || h == 0.0) return std::nullopt;
  // An axis may run backwards (first above second), which makes its width negative; the size
  // limits therefore compare absolute values, while zoom_axis keeps the direction.
  const double new_w = std::abs(w * scale_factor), new_h = std::abs(h * scale_factor);
  if (new_w < kMinViewWidth || new_h < kMinViewWidth) return std::nullopt;
  if (new_w > max_extent || new_h > max_extent) return std::nullopt;
  return ViewLimits{zoom_axis(view.x, xdata, scale_factor), zoom_axis(view.y, ydata, scale_factor)};
}

double max_view_extent(const TerrainGrid& grid) {
  // n nodes span n - 1 steps, so 101 columns at step 10 are 1000 wide; a single row or column has
  // no extent.
  const double ex = grid.nx > 1 ? (grid.nx - 1) * grid.step : 0.0;
  const double ey = grid.ny > 1 ? (grid.ny - 1) * grid.step : 0.0;
  double e = std::max({ex, ey, 1.0});
  if (!std::isfinite(e)) e = 1.0;
  return kMaxViewGrowth * e;
}

}  // namespace lw

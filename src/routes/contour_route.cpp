#include "routes/contour_route.h"

#include <cmath>

#include "routes/smoothing_spline.h"

namespace lw {

XYZList smooth_route_chain(const std::vector<GridNode>& chain, const Grid2D& grid) {
  std::vector<std::vector<double>> coords(3);
  for (auto& c : coords) c.reserve(chain.size());
  for (const GridNode& n : chain) {
    coords[0].push_back(grid.x(n.col));
    coords[1].push_back(grid.y(n.row));
    coords[2].push_back(grid.at(n.col, n.row));
  }
  const SplineFit fit = fit_parametric_spline(coords, 10.0, 3);
  const std::size_t count = 5 * chain.size();
  std::vector<double> u(count);
  for (std::size_t j = 0; j < count; ++j) u[j] = static_cast<double>(j) / static_cast<double>(count - 1);
  u[count - 1] = 1.0;
  const auto v = evaluate_spline(fit.spline, u);
  XYZList out(count);
  for (std::size_t j = 0; j < count; ++j) out[j] = {v[0][j], v[1][j], v[2][j]};
  return out;
}

std::optional<std::vector<RouteResult>> calculate_contour_path(const XYList& route_points, const Grid2D& grid,
                                                                const GEOSGeometry* p_poly,
                                                                const GeosContext& geos, const StatusFn& status,
                                                                std::string* failure) {
  check_route_grid(grid);
  GeomPtr zone = route_corridor(geos, route_points, 20.0, p_poly);
  const int rows = grid.ny, cols = grid.nx;
  if (rows < 2 || cols < 2)
    throw RouteSearchError("the route grid needs at least two rows and two columns for its slopes");

  std::vector<std::uint8_t> mask = corridor_mask(geos, zone.get(), grid);
  // Slopes of every corridor node; a node whose height or slope is unknown
  // cannot be weighed and is left out of the corridor.
  std::vector<double> gx(grid.size(), 0.0), gy(grid.size(), 0.0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * cols + c;
      if (!mask[i]) continue;
      gradient_at(grid, r, c, gx[i], gy[i]);
      if (!std::isfinite(grid.z[i]) || !std::isfinite(gx[i]) || !std::isfinite(gy[i])) mask[i] = 0;
    }
  const RouteGraph graph = build_route_graph(
      rows, cols, mask,
      [&](int r, int c, int nr, int nc) {
        const std::size_t a = static_cast<std::size_t>(r) * cols + c;
        const std::size_t b = static_cast<std::size_t>(nr) * cols + nc;
        return contour_move_cost(nr - r, nc - c, grid.z[a], grid.z[b], gx[a], gy[a], gx[b], gy[b]);
      },
      status);

  try {
    const std::vector<GridNode> chain = route_legs(route_points, grid, graph);
    std::vector<RouteResult> out;
    out.push_back({"Master_Route", smooth_route_chain(chain, grid)});
    return out;
  } catch (const std::exception& e) {
    if (failure) *failure = e.what();
    return std::nullopt;
  }
}

}  // namespace lw

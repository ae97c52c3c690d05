#include "routes/contour_route.h"

#include <array>
#include <cmath>

#include "routes/corridor_grid.h"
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

namespace {

// Horizontal length in metres and length in grid steps of a move of
// (dr, dc) grid steps, |dr| and |dc| at most 3.
struct MoveLengths {
  double dist_h;
  double norm_m;
  double dr, dc;  // the offsets as doubles
};
const MoveLengths& move_lengths(int dr, int dc) {
  static const auto table = [] {
    std::array<MoveLengths, 49> t{};
    for (int r = -3; r <= 3; ++r)
      for (int c = -3; c <= 3; ++c)
        t[static_cast<std::size_t>((r + 3) * 7 + (c + 3))] = {
            std::sqrt(static_cast<double>((2 * r) * (2 * r) + (2 * c) * (2 * c))),
            std::sqrt(static_cast<double>(c * c + r * r)), static_cast<double>(r), static_cast<double>(c)};
    return t;
  }();
  return table[static_cast<std::size_t>((dr + 3) * 7 + (dc + 3))];
}

// The corridor nodes of one contour-following search with the heights and
// slopes the move cost reads, one entry per node.
struct ContourCorridor {
  CorridorNodes nodes;
  std::vector<double> z, gx, gy;

  // contour_move_cost with the lengths of the 48 move shapes looked up.
  double weight(int32_t u, int32_t v, int dr, int dc) const {
    const MoveLengths& m = move_lengths(dr, dc);
    const double slope = std::fabs(z[v] - z[u]) / m.dist_h;
    const double agx = (gx[u] + gx[v]) / 2.0;
    const double agy = (gy[u] + gy[v]) / 2.0;
    const double norm_g = std::sqrt(agx * agx + agy * agy);
    const double dot = std::fabs(m.dc * agx + m.dr * agy) / (m.norm_m * norm_g + 0.000001);
    const double p_slope = slope_factor(slope / 0.12);
    const double p_contour = 1.0 + dot * 150.0;
    return (m.dist_h * p_contour) * p_slope;
  }
};

// Corridor, slopes and nodes: everything before the legs. Failures here
// reach the caller.
void make_contour_corridor(ContourCorridor& cc, const XYList& route_points, const Grid2D& grid,
                           const GEOSGeometry* p_poly, const GeosContext& geos, const StatusFn& status) {
  check_route_grid(grid);
  GeomPtr zone = route_corridor(geos, route_points, 20.0, p_poly);
  if (grid.ny < 2 || grid.nx < 2)
    throw RouteSearchError("the route grid needs at least two rows and two columns for its slopes");
  const CorridorScanner scanner(geos, zone.get(), grid);
  // A node whose height or slope is unknown cannot be weighed and is left
  // out of the corridor.
  cc.z.clear();
  cc.gx.clear();
  cc.gy.clear();
  cc.nodes.build(
      scanner, grid,
      [&](int r, int c) {
        double gx = 0, gy = 0;
        gradient_at(grid, r, c, gx, gy);
        const double z = grid.at(c, r);
        if (!std::isfinite(z) || !std::isfinite(gx) || !std::isfinite(gy)) return false;
        cc.z.push_back(z);
        cc.gx.push_back(gx);
        cc.gy.push_back(gy);
        return true;
      },
      status);
}

std::vector<GridNode> contour_legs(const ContourCorridor& cc, const XYList& route_points, const Grid2D& grid) {
  return corridor_legs(route_points, grid, cc.nodes,
                       [&cc](int32_t u, int32_t v, int dr, int dc) { return cc.weight(u, v, dr, dc); });
}

}  // namespace

std::vector<GridNode> contour_route_chain(const XYList& route_points, const Grid2D& grid, const GEOSGeometry* p_poly,
                                          const GeosContext& geos, const StatusFn& status) {
  ContourCorridor cc;
  make_contour_corridor(cc, route_points, grid, p_poly, geos, status);
  return contour_legs(cc, route_points, grid);
}

std::optional<std::vector<RouteResult>> calculate_contour_path(const XYList& route_points, const Grid2D& grid,
                                                                const GEOSGeometry* p_poly,
                                                                const GeosContext& geos, const StatusFn& status,
                                                                std::string* failure) {
  ContourCorridor cc;
  make_contour_corridor(cc, route_points, grid, p_poly, geos, status);
  try {
    const std::vector<GridNode> chain = contour_legs(cc, route_points, grid);
    std::vector<RouteResult> out;
    out.push_back({"Master_Route", smooth_route_chain(chain, grid)});
    return out;
  } catch (const std::exception& e) {
    if (failure) *failure = e.what();
    return std::nullopt;
  }
}

}  // namespace lw

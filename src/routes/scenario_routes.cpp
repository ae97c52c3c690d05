#include "routes/scenario_routes.h"

#include <cmath>

#include "common/numbers.h"
#include "routes/smoothing_spline.h"

namespace lw {

const std::array<ScenarioConfig, 10>& route_scenarios() {
  static const std::array<ScenarioConfig, 10> table{{
      {"Doc_Thap_1", 200, 1.0},
      {"Doc_Thap_2", 150, 1.2},
      {"Doc_Thap_3", 100, 1.5},
      {"Ky_Thuat_4", 60, 3.0},
      {"Ky_Thuat_5", 40, 5.0},
      {"Ky_Thuat_6", 30, 7.0},
      {"Duong_Thang_7", 10, 15.0},
      {"Duong_Thang_8", 5, 25.0},
      {"Duong_Thang_9", 2, 40.0},
      {"Duong_Thang_10", 0, 60.0},
  }};
  return table;
}

std::string scenario_text(const ScenarioConfig& cfg) {
  return "{'name': '" + cfg.name + "', 'slope_p': " + int_text(cfg.slope_p) + ", 'dist_w': " + num_text(cfg.dist_w) +
         "}";
}

namespace {

// The corridor and the graph of one set of route points; the weights of a
// scenario are filled in per scenario.
struct ScenarioGraph {
  RouteGraph graph;
};

ScenarioGraph build_scenario_graph(const XYList& route_points, const Grid2D& grid, const GEOSGeometry* p_poly,
                                   const GeosContext& geos) {
  check_route_grid(grid);
  GeomPtr zone = route_corridor(geos, route_points, 120.0, p_poly);
  std::vector<std::uint8_t> mask = corridor_mask(geos, zone.get(), grid);
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i] && !std::isfinite(grid.z[i])) mask[i] = 0;
  ScenarioGraph sg;
  sg.graph = build_route_graph(grid.ny, grid.nx, mask, [](int, int, int, int) { return 0.0; });
  return sg;
}

std::optional<XYZList> search_scenario(ScenarioGraph& sg, const XYList& route_points, const Grid2D& grid,
                                       const ScenarioConfig& config) {
  const double slope_penalty = config.slope_p;
  const double dist_weight = config.dist_w;
  RouteGraph& g = sg.graph;
  for (std::size_t u = 0; u < g.node_count(); ++u) {
    const std::int32_t ca = g.cell_of_node[u];
    const int ar = ca / g.cols, ac = ca % g.cols;
    const double ax = grid.x(ac), ay = grid.y(ar), az = grid.z[static_cast<std::size_t>(ca)];
    for (std::int64_t k = g.offsets[u]; k < g.offsets[u + 1]; ++k) {
      const std::int32_t cb = g.cell_of_node[g.neighbours[k]];
      const double ex = grid.x(cb % g.cols) - ax;
      const double ey = grid.y(cb / g.cols) - ay;
      const double dist_h = std::sqrt(ex * ex + ey * ey);
      const double slope = std::fabs(grid.z[static_cast<std::size_t>(cb)] - az) / dist_h;
      g.weights[k] = dist_h * dist_weight + (slope * slope_penalty) * 200;
    }
  }
  try {
    const std::vector<GridNode> chain = route_legs(route_points, grid, sg.graph);
    XYZList out;
    out.reserve(chain.size());
    for (const GridNode& n : chain) out.push_back({grid.x(n.col), grid.y(n.row), grid.at(n.col, n.row)});
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<XYZList> calculate_optimal_paths_v2(const XYList& route_points, const Grid2D& grid,
                                                  const GEOSGeometry* p_poly, const ScenarioConfig& config,
                                                  const GeosContext& geos) {
  ScenarioGraph sg = build_scenario_graph(route_points, grid, p_poly, geos);
  return search_scenario(sg, route_points, grid, config);
}

std::vector<std::vector<double>> smooth_path(const std::vector<std::vector<double>>& path_pts) {
  if (path_pts.size() < 4) return path_pts;
  try {
    std::size_t dims = path_pts[0].size();
    for (const auto& p : path_pts) dims = std::min(dims, p.size());
    if (dims != 3) return path_pts;
    std::vector<std::vector<double>> coords(3, std::vector<double>(path_pts.size()));
    for (std::size_t i = 0; i < path_pts.size(); ++i)
      for (std::size_t d = 0; d < 3; ++d) coords[d][i] = path_pts[i][d];
    const SplineFit fit = fit_parametric_spline(coords, 3.0, 3);
    const std::size_t count = 5 * path_pts.size();
    std::vector<double> u(count);
    for (std::size_t j = 0; j < count; ++j) u[j] = static_cast<double>(j) / static_cast<double>(count - 1);
    u[count - 1] = 1.0;
    const auto v = evaluate_spline(fit.spline, u);
    std::vector<std::vector<double>> out(count);
    for (std::size_t j = 0; j < count; ++j) out[j] = {v[0][j], v[1][j], v[2][j]};
    return out;
  } catch (const std::exception&) {
    return path_pts;
  }
}

XYZList smooth_path(const XYZList& path_pts) {
  std::vector<std::vector<double>> pts;
  pts.reserve(path_pts.size());
  for (const XYZ& p : path_pts) pts.push_back({p.x, p.y, p.z});
  const auto out = smooth_path(pts);
  XYZList res;
  res.reserve(out.size());
  for (const auto& p : out) res.push_back({p[0], p[1], p[2]});
  return res;
}

std::vector<RouteResult> generate_10_scenarios(const XYList& route_points, const Grid2D& grid,
                                               const GEOSGeometry* p_poly, const GeosContext& geos,
                                               const std::function<void(const std::string&)>& write_log) {
  std::vector<RouteResult> all_results;
  // Every scenario searches the same corridor and graph; only the weights
  // differ, so both are built once, during the first scenario.
  std::optional<ScenarioGraph> sg;
  for (const ScenarioConfig& cfg : route_scenarios()) {
    if (write_log) write_log("Đang dựng cho kịch bản " + scenario_text(cfg));
    if (!sg) sg = build_scenario_graph(route_points, grid, p_poly, geos);
    std::optional<XYZList> path = search_scenario(*sg, route_points, grid, cfg);
    if (!path || path->empty()) continue;
    all_results.push_back({cfg.name, smooth_path(*path)});
  }
  return all_results;
}

}  // namespace lw

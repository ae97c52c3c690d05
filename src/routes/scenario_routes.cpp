#include "routes/scenario_routes.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <thread>

#include "common/numbers.h"
#include "routes/corridor_grid.h"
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

// The corridor nodes of one set of route points with their positions and
// heights; the weights of a scenario are worked out as its search goes.
struct ScenarioGraph {
  CorridorNodes nodes;
  std::vector<double> x, y, z;
};

void build_scenario_graph(ScenarioGraph& sg, const XYList& route_points, const Grid2D& grid,
                          const GEOSGeometry* p_poly, const GeosContext& geos) {
  check_route_grid(grid);
  GeomPtr zone = route_corridor(geos, route_points, 120.0, p_poly);
  const CorridorScanner scanner(geos, zone.get(), grid);
  sg.nodes.build(
      scanner, grid,
      [&](int r, int c) {
        const double z = grid.at(c, r);
        if (!std::isfinite(z)) return false;
        sg.x.push_back(grid.x(c));
        sg.y.push_back(grid.y(r));
        sg.z.push_back(z);
        return true;
      },
      {});
}

std::optional<XYZList> search_scenario(const ScenarioGraph& sg, const XYList& route_points, const Grid2D& grid,
                                       const ScenarioConfig& config) {
  CorridorSearch search;
  const double slope_penalty = config.slope_p;
  const double dist_weight = config.dist_w;
  const double* xs = sg.x.data();
  const double* ys = sg.y.data();
  const double* zs = sg.z.data();
  auto weight = [=](int32_t u, int32_t v, int, int) {
    const double ex = xs[v] - xs[u];
    const double ey = ys[v] - ys[u];
    const double dist_h = std::sqrt(ex * ex + ey * ey);
    const double slope = std::fabs(zs[v] - zs[u]) / dist_h;
    return dist_h * dist_weight + (slope * slope_penalty) * 200;
  };
  try {
    const std::vector<GridNode> chain = corridor_legs(route_points, grid, sg.nodes, search, weight);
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
  ScenarioGraph sg;
  build_scenario_graph(sg, route_points, grid, p_poly, geos);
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
  const auto& scenarios = route_scenarios();
  // Every scenario searches the same corridor nodes; only the weights
  // differ, so the nodes are found once, during the first scenario.
  if (write_log) write_log("Đang dựng cho kịch bản " + scenario_text(scenarios[0]));
  ScenarioGraph sg;
  build_scenario_graph(sg, route_points, grid, p_poly, geos);
  for (std::size_t i = 1; i < scenarios.size(); ++i)
    if (write_log) write_log("Đang dựng cho kịch bản " + scenario_text(scenarios[i]));

  // The searches share only read-only data: they run side by side, each on
  // its own working storage, and their routes are gathered in table order.
  std::vector<std::optional<XYZList>> smoothed(scenarios.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> failures(scenarios.size());
  auto work = [&] {
    for (std::size_t i = next++; i < scenarios.size(); i = next++) {
      try {
        std::optional<XYZList> path = search_scenario(sg, route_points, grid, scenarios[i]);
        if (path && !path->empty()) smoothed[i] = smooth_path(*path);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  const std::size_t threads =
      std::min<std::size_t>(scenarios.size(), std::max(1u, std::thread::hardware_concurrency()));
  {
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  }
  for (const std::exception_ptr& f : failures)
    if (f) std::rethrow_exception(f);
  std::vector<RouteResult> all_results;
  for (std::size_t i = 0; i < scenarios.size(); ++i)
    if (smoothed[i]) all_results.push_back({scenarios[i].name, std::move(*smoothed[i])});
  return all_results;
}

}  // namespace lw

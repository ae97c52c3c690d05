/*
 * Plans least-cost routes through a 120 m corridor around the route points, one per scenario
 * weighting. The corridor nodes and their coordinates are gathered once into a shared graph, then
 * every leg of every scenario becomes one search task, and the legs of a scenario are joined into
 * a chain of grid points. The ten-scenario entry point also smooths each chain and returns the
 * routes in table order, while the single-scenario one returns the chain as searched. The graph
 * must be complete before the searches start, because all workers read it at the same time.
 */
#include "routes/scenario_routes.h"

#include <algorithm>
#include <cmath>

#include "common/numbers.h"
#include "routes/corridor_grid.h"
#include "routes/smoothing_spline.h"

namespace lw {

const std::array<ScenarioConfig, 10>& route_scenarios() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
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
  // Node ids index x, y and z directly, so the three arrays must keep the order of the nodes.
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
        // A NaN or infinite height would spoil every weight it enters, so such a node is refused.
        // The pushes below run only for accepted nodes; ScenarioWeight relies on ids being given
        // in that same order.
        if (!std::isfinite(z)) return false;
        sg.x.push_back(grid.x(c));
        sg.y.push_back(grid.y(r));
        sg.z.push_back(z);
        return true;
      },
      {});
  sg.nodes.block_moves_across(geos, p_poly, grid);
}

// The weight of a move in one scenario: plan length times the scenario's
// distance weight plus its slope penalty on the grade.
struct ScenarioWeight {
  // Borrowed, not owned: the graph must outlive every search that uses this weight.
  const ScenarioGraph* sg;
  double slope_penalty;
  double dist_weight;
  // The slope term depends on the grade alone, not on the length of the move. For 2 m of plan
  // length and 1 m of rise the grade is 0.5: Doc_Thap_1 gives 2 * 1.0 + 0.5 * 200 * 200 = 20002,
  // Duong_Thang_10 gives 2 * 60 + 0 = 120. The two nodes must differ in plan position, or the
  // grade divides by zero.
  double operator()(int32_t u, int32_t v, int, int) const {
    const double ex = sg->x[v] - sg->x[u];
    const double ey = sg->y[v] - sg->y[u];
    const double dist_h = std::sqrt(ex * ex + ey * ey);
    const double slope = std::fabs(sg->z[v] - sg->z[u]) / dist_h;
    return dist_h * dist_weight + (slope * slope_penalty) * 200;
  }
};

ScenarioWeight scenario_weight(const ScenarioGraph& sg, const ScenarioConfig& config) {
  return {&sg, static_cast<double>(config.slope_p), config.dist_w};
}

// The grid points of a chain of nodes, or nullopt when a leg failed.
std::optional<XYZList> chain_points(const std::vector<LegEnds>& ends, const std::vector<std::vector<int32_t>>& paths,
                                    const CorridorNodes& nodes, const Grid2D& grid) {
  std::vector<GridNode> chain;
  try {
    chain = join_legs(ends, paths, nodes);
  } catch (const RouteLegError&) {
    // Only a leg failure turns into nullopt; other exceptions pass on to the caller.
    return std::nullopt;
  }
  XYZList out;
  out.reserve(chain.size());
  for (const GridNode& n : chain) out.push_back({grid.x(n.col), grid.y(n.row), grid.at(n.col, n.row)});
  return out;
}

// The searches of the legs of `configs`, side by side, each worker on its
// own working storage; a scenario whose legs cannot all be searched gets
// nullopt.
std::vector<std::optional<XYZList>> search_scenarios(const ScenarioGraph& sg, const XYList& route_points,
                                                     const Grid2D& grid, const std::vector<ScenarioConfig>& configs) {
  std::vector<std::optional<XYZList>> out(configs.size());
  std::vector<LegEnds> ends;
  try {
    ends = leg_ends(route_points, grid, sg.nodes);
  } catch (const std::exception&) {
    // The leg ends are common to all scenarios, so a failure here leaves every entry nullopt.
    return out;
  }
  // Without legs there are no tasks, so the division by legs inside the task is never reached.
  const std::size_t legs = ends.size();
  const std::size_t tasks = configs.size() * legs;
  std::vector<std::vector<int32_t>> paths(tasks);
  // One char per task lets workers write neighbouring flags at once; the packed bits of
  // vector<bool> would share bytes between threads.
  std::vector<char> failed(tasks, 0);
  std::vector<CorridorSearch> searches(worker_count(tasks));
  run_tasks(tasks, searches.size(), [&](std::size_t t, std::size_t w) {
    // Tasks are numbered scenario by scenario: with 3 legs, task 7 is leg 1 of scenario 2, both
    // counted from 0.
    const std::size_t k = t / legs, leg = t % legs;
    // The path of such a leg stays empty; join_legs later receives the same ends.
    if (ends[leg].bad) return;
    try {
      paths[t] = searches[w].run(sg.nodes, ends[leg].s_id, ends[leg].e_id, scenario_weight(sg, configs[k]));
    } catch (const std::exception&) {
      // The failure is only recorded, so the other scenarios still finish and just this one is
      // dropped below.
      failed[t] = 1;
    }
  });
  for (std::size_t k = 0; k < configs.size(); ++k) {
    const auto first = static_cast<std::ptrdiff_t>(k * legs);
    if (std::any_of(failed.begin() + first, failed.begin() + first + static_cast<std::ptrdiff_t>(legs),
                    [](char f) { return f != 0; }))
      continue;
    const std::vector<std::vector<int32_t>> leg_paths(paths.begin() + first,
                                                      paths.begin() + first + static_cast<std::ptrdiff_t>(legs));
    out[k] = chain_points(ends, leg_paths, sg.nodes, grid);
  }
  return out;
}

}  // namespace

std::optional<XYZList> calculate_optimal_paths_v2(const XYList& route_points, const Grid2D& grid,
                                                  const GEOSGeometry* p_poly, const ScenarioConfig& config,
                                                  const GeosContext& geos) {
  ScenarioGraph sg;
  build_scenario_graph(sg, route_points, grid, p_poly, geos);
  // One configuration gives exactly one entry, so index 0 exists even when the search failed.
  return search_scenarios(sg, route_points, grid, {config})[0];
}

std::vector<std::vector<double>> smooth_path(const std::vector<std::vector<double>>& path_pts) {
  if (path_pts.size() < 4) return path_pts;
  try {
    std::size_t dims = path_pts[0].size();
    for (const auto& p : path_pts) dims = std::min(dims, p.size());
    // Checked on the shortest point, so reading three coordinates of each point below stays in
    // range.
    if (dims != 3) return path_pts;
    // The fit takes one sequence per coordinate, so the points are transposed here and back again
    // after evaluation.
    std::vector<std::vector<double>> coords(3, std::vector<double>(path_pts.size()));
    for (std::size_t i = 0; i < path_pts.size(); ++i)
      for (std::size_t d = 0; d < 3; ++d) coords[d][i] = path_pts[i][d];
    const SplineFit fit = fit_parametric_spline(coords, 3.0, 3);
    const std::size_t count = 5 * path_pts.size();
    std::vector<double> u(count);
    // Evenly spaced parameters from 0 to 1, both ends included: 4 points give 20 samples, 1/19
    // apart.
    for (std::size_t j = 0; j < count; ++j) u[j] = static_cast<double>(j) / static_cast<double>(count - 1);
    u[count - 1] = 1.0;
    const auto v = evaluate_spline(fit.spline, u);
    std::vector<std::vector<double>> out(count);
    for (std::size_t j = 0; j < count; ++j) out[j] = {v[0][j], v[1][j], v[2][j]};
    return out;
  } catch (const std::exception&) {
    // A refused fit, such as one with two coinciding consecutive points, falls back to the
    // unsmoothed route.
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
  // A failure here leaves the function before any search has run.
  build_scenario_graph(sg, route_points, grid, p_poly, geos);
  // The remaining messages go out on the calling thread before the parallel part, so their order
  // is fixed.
  for (std::size_t i = 1; i < scenarios.size(); ++i)
    if (write_log) write_log("Đang dựng cho kịch bản " + scenario_text(scenarios[i]));

  // Every leg of every scenario is a search of its own on read-only data:
  // they run side by side, and the routes are gathered in table order.
  const std::vector<ScenarioConfig> configs(scenarios.begin(), scenarios.end());
  std::vector<std::optional<XYZList>> paths = search_scenarios(sg, route_points, grid, configs);
  std::vector<std::optional<XYZList>> smoothed(scenarios.size());
  run_tasks(scenarios.size(), worker_count(scenarios.size()), [&](std::size_t k, std::size_t) {
    // Each task writes only its own slot, so no lock is needed. A missing or empty route leaves
    // its slot unset.
    if (paths[k] && !paths[k]->empty()) smoothed[k] = smooth_path(*paths[k]);
  });
  std::vector<RouteResult> all_results;
  // Scenarios without a route are skipped, so the result can be shorter than the table and a route
  // is identified by its name, not its index.
  for (std::size_t i = 0; i < scenarios.size(); ++i)
    if (smoothed[i]) all_results.push_back({scenarios[i].name, std::move(*smoothed[i])});
  return all_results;
}

}  // namespace lw

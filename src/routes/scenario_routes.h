#pragma once
// The ten-scenario route planner: for each fixed scenario a least-cost route
// through the points inside a 120 m corridor, with edge costs that add
// horizontal distance and slope, each times a weight of the scenario; every
// route found is smoothed. No build mode calls it.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/geometry_types.h"
#include "common/geos.h"
#include "routes/grid.h"
#include "routes/route_graph.h"
#include "routes/route_result.h"

namespace lw {

struct ScenarioConfig {
  std::string name;
  int slope_p = 0;
  double dist_w = 0.0;
};

// The ten scenarios, from Doc_Thap_1 (avoid steep moves) to Duong_Thang_10.
const std::array<ScenarioConfig, 10>& route_scenarios();

// "{'name': 'Doc_Thap_1', 'slope_p': 200, 'dist_w': 1.0}"
std::string scenario_text(const ScenarioConfig& cfg);

// The route of one scenario as the grid points of its chain of nodes, or
// nullopt when a leg cannot be searched. No points give an empty route.
// Throws RouteSearchError or GeosError for a single route point, a grid above
// 25 million nodes, or a geometry failure. Nodes of unknown height are not
// routed over.
std::optional<XYZList> calculate_optimal_paths_v2(const XYList& route_points, const Grid2D& grid,
                                                  const GEOSGeometry* p_poly, const ScenarioConfig& config,
                                                  const GeosContext& geos);

// A route of four or more points with three coordinates each comes back as
// 5 x n points of a smoothing spline (factor 3); anything else, and any route
// the spline refuses, comes back unchanged. Points with more coordinates than
// the fewest any point has are cut to that count.
std::vector<std::vector<double>> smooth_path(const std::vector<std::vector<double>>& path_pts);
XYZList smooth_path(const XYZList& path_pts);

// Runs the ten scenarios in order; `write_log` receives
// "Đang dựng cho kịch bản " + scenario_text before each search. Failures of a
// search that reach its caller end the whole set (nothing is returned).
std::vector<RouteResult> generate_10_scenarios(const XYList& route_points, const Grid2D& grid,
                                               const GEOSGeometry* p_poly, const GeosContext& geos,
                                               const std::function<void(const std::string&)>& write_log);

}  // namespace lw

#pragma once
// The contour-following route search of the "auto_route" mode: a corridor of
// 20 m either side of the line through the picked points, clipped to the
// plot; a graph of grid moves inside it weighted against climbing and against
// crossing the contours, none of them across the plot's outline or a hole (a
// pond); a least-cost leg between every two consecutive points, searched
// again over the whole plot when the corridor holds no path for it; a
// smoothing spline through the joined chain of grid nodes, which keeps to the
// chain wherever the smoothed curve would enter a hole.
#include <optional>
#include <string>
#include <vector>

#include "common/geometry_types.h"
#include "common/geos.h"
#include "routes/grid.h"
#include "routes/route_graph.h"
#include "routes/route_result.h"

namespace lw {

// Returns a list of exactly one RouteResult named "Master_Route", or nullopt
// when a leg cannot be searched (a point's nearest grid node is outside the
// corridor, no path inside the plot joins two points) or the chain is too
// short to smooth;
// `failure`, when given, then receives the reason in plain Vietnamese for
// the planner: which picked point lies outside the plot or which two no path
// joins, and what to pick instead. `status` receives one
// progress text per grid row ("Đang xử lý r/rows đoạn").
// Throws RouteSearchError or GeosError, reaching the caller, for a single
// route point, a point that is not a finite number, a grid of fewer
// than two rows or columns or above 25 million nodes, and geometry failures.
// Grid nodes of unknown (NaN) height, or next to one, are not routed over.
std::optional<std::vector<RouteResult>> calculate_contour_path(const XYList& route_points, const Grid2D& grid,
                                                                const GEOSGeometry* p_poly,
                                                                const GeosContext& geos, const StatusFn& status,
                                                                std::string* failure = nullptr);

// The chain of grid nodes that calculate_contour_path smooths: the legs
// joined in order. Throws RouteLegError where calculate_contour_path returns
// no result for a leg, and what it throws otherwise.
std::vector<GridNode> contour_route_chain(const XYList& route_points, const Grid2D& grid, const GEOSGeometry* p_poly,
                                          const GeosContext& geos, const StatusFn& status = {});

// The smoothed 3-D points of a chain of grid nodes: a spline with smoothing
// factor 10 through the nodes' (x, y, z), sampled at 5 x m parameters evenly
// spread over [0, 1]. Throws SplineFitError for fewer than four nodes.
XYZList smooth_route_chain(const std::vector<GridNode>& chain, const Grid2D& grid);

// How often a route crosses itself in plan: the pairs of its segments, not
// next to each other, whose insides cross. A route that climbs a steep slope
// in short hairpins comes out of the smoothing as a saw-tooth of small loops,
// each loop one crossing.
std::size_t count_self_crossings(const XYZList& path);

}  // namespace lw

#pragma once
// The pieces of the route searches over an elevation grid: gradient fields,
// the cost of a grid move, the corridor mask, the search graph of moves of up
// to three grid steps (compressed rows, neighbours in ascending row-major
// order), the nearest grid node and the least-cost search whose order among
// equal-cost paths is fixed.
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/geometry_types.h"
#include "common/geos.h"
#include "routes/grid.h"

namespace lw {

// A failure of a route search that reaches its caller (bad input, a grid too
// small or too large, a geometry failure).
class RouteSearchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Refused above this many grid nodes.
inline constexpr std::size_t kMaxRouteGridNodes = kMaxGridNodes;  // 25 million

struct GridNode {
  int row = 0;
  int col = 0;
  friend bool operator==(const GridNode&, const GridNode&) = default;
};

using StatusFn = std::function<void(const std::string&)>;

// Height change per metre along the rows (dy) and the columns (dx) at every
// node, central differences inside, one-sided on the border, spacing 2 m.
struct GradientFields {
  std::vector<double> dy;
  std::vector<double> dx;
};
// Throws RouteSearchError for a grid of fewer than two rows or columns.
GradientFields gradient_fields(const Grid2D& grid);

// Gradient (dx, dy) of one node, equal to the fields above at that node.
inline void gradient_at(const Grid2D& g, int r, int c, double& gx, double& gy) {
  const int rows = g.ny, cols = g.nx;
  if (c == 0)
    gx = (g.at(1, r) - g.at(0, r)) / 2.0;
  else if (c == cols - 1)
    gx = (g.at(cols - 1, r) - g.at(cols - 2, r)) / 2.0;
  else
    gx = (g.at(c + 1, r) - g.at(c - 1, r)) / 4.0;
  if (r == 0)
    gy = (g.at(c, 1) - g.at(c, 0)) / 2.0;
  else if (r == rows - 1)
    gy = (g.at(c, rows - 1) - g.at(c, rows - 2)) / 2.0;
  else
    gy = (g.at(c, r + 1) - g.at(c, r - 1)) / 4.0;
}

// The grade factor 1 + t^4 for t >= 0, equal to the bits of
// 1.0 + std::pow(t, 4.0). Two exact products give t^4 to about 100 bits.
// pow's result lies within 0.54 units in the last place of t^4, so it is
// the rounded sum r or, when t^4 lies near a halfway point, possibly the
// neighbour of r on that side; where both give the same factor, pow is not
// needed. The rare rest (and powers of two, whose neighbours are uneven) go
// to pow.
inline double slope_factor(double t) {
  if (t == 0.0) return 1.0;
  if (!(t > 1e-60 && t < 1e60)) return 1.0 + std::pow(t, 4.0);
  const double a = t * t;
  const double e = std::fma(t, t, -a);  // t^2 = a + e exactly
  const double b = a * a;
  const double f = std::fma(a, a, -b);  // a^2 = b + f exactly
  const double lo = f + 2.0 * a * e;    // t^4 = b + lo + e^2, e^2 far below b's last place
  const double r = b + lo;
  const double bv = r - b;
  const double err = (b - (r - bv)) + (lo - bv);  // b + lo - r exactly
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(r);
  if ((bits & 0x000FFFFFFFFFFFFFull) == 0) return 1.0 + std::pow(t, 4.0);
  const double ulp = std::bit_cast<double>(bits & 0x7FF0000000000000ull) * 0x1p-52;
  if (std::fabs(err) <= 0.44 * ulp) return 1.0 + r;
  const double other = err > 0 ? r + ulp : r - ulp;
  if (1.0 + r == 1.0 + other) return 1.0 + r;
  return 1.0 + std::pow(t, 4.0);
}

// The contour-following cost of a move of (dr, dc) grid steps between two
// nodes of heights za, zb and gradients (gxa, gya), (gxb, gyb): horizontal
// length times a contour factor (1 along the contour, up to ~151 across it)
// times a grade factor 1 + (grade / 0.12)^4.
inline double contour_move_cost(int dr, int dc, double za, double zb, double gxa, double gya, double gxb,
                                double gyb) {
  const double dist_h = std::sqrt(static_cast<double>((2 * dr) * (2 * dr) + (2 * dc) * (2 * dc)));
  const double slope = std::fabs(zb - za) / dist_h;
  const double agx = (gxa + gxb) / 2.0;
  const double agy = (gya + gyb) / 2.0;
  const double norm_m = std::sqrt(static_cast<double>(dc * dc + dr * dr));
  const double norm_g = std::sqrt(agx * agx + agy * agy);
  const double dot = std::fabs(dc * agx + dr * agy) / (norm_m * norm_g + 0.000001);
  const double p_slope = slope_factor(slope / 0.12);
  const double p_contour = 1.0 + dot * 150.0;
  return (dist_h * p_contour) * p_slope;
}

// The same cost read from the grid and its gradient fields.
double move_cost(const Grid2D& grid, const GradientFields& fields, int r, int c, int nr, int nc);

// "Đang xử lý r/rows đoạn"
std::string row_status_text(int row, int rows);

// One byte per grid node: 1 where the node's position lies inside `zone`
// (GEOS's containment: a point on the boundary is outside). Equal to asking
// GEOSContains for every node; answers near the boundary come from GEOS.
std::vector<std::uint8_t> corridor_mask(const GeosContext& geos, const GEOSGeometry* zone, const Grid2D& grid);

// The search graph: nodes are grid nodes inside the corridor that have
// another one within three rows and three columns; edges join every such
// pair. Neighbours are held in ascending row-major order.
struct RouteGraph {
  int rows = 0;
  int cols = 0;
  std::vector<std::int32_t> node_of_cell;  // rows * cols; -1 = not in the graph
  std::vector<std::int32_t> cell_of_node;  // graph node -> flat grid index
  std::vector<std::int64_t> offsets;       // node -> first neighbour slot; size nodes + 1
  std::vector<std::int32_t> neighbours;    // graph node indices
  std::vector<double> weights;             // cost of each slot's move

  std::size_t node_count() const { return cell_of_node.size(); }
  std::size_t edge_count() const { return neighbours.size() / 2; }
  bool has(GridNode n) const {
    return n.row >= 0 && n.row < rows && n.col >= 0 && n.col < cols &&
           node_of_cell[static_cast<std::size_t>(n.row) * cols + n.col] >= 0;
  }
  GridNode node(std::int32_t i) const { return {cell_of_node[i] / cols, cell_of_node[i] % cols}; }
};

// Builds the graph over the nodes of `mask`; `cost(r, c, nr, nc)` gives the
// weight of a move. `status`, when set, receives row_status_text of every row
// in order before that row is scanned.
using MoveCostFn = std::function<double(int, int, int, int)>;
RouteGraph build_route_graph(int rows, int cols, const std::vector<std::uint8_t>& mask, const MoveCostFn& cost,
                             const StatusFn& status = {});

// Nearest grid node by squared plan distance over the whole grid; of equal
// distances the first in row-major order.
GridNode get_grid_idx(XY pt, const Grid2D& grid);

// Least-cost path from s to e on the graph weights (uniform-cost search; of
// equal-cost paths the one the fixed queue order reaches first). Empty when
// s or e is not in the graph or nothing joins them.
std::vector<GridNode> least_cost_path(const RouteGraph& graph, GridNode s, GridNode e);

// A leg that cannot be searched: a route point whose nearest grid node is no
// node of the search (`point`, counted from 1), or two consecutive points
// that no path joins (`point` and `point` + 1).
class RouteLegError : public std::runtime_error {
 public:
  enum class Kind { point_off_corridor, no_path };
  RouteLegError(Kind kind, std::size_t point);
  Kind kind() const { return kind_; }
  std::size_t point() const { return point_; }

 private:
  Kind kind_;
  std::size_t point_;
};

// The legs between consecutive route points joined into one chain of grid
// nodes. Throws RouteLegError when a leg cannot be searched.
std::vector<GridNode> route_legs(const XYList& route_points, const Grid2D& grid, const RouteGraph& graph);

// A corridor: the buffer of the line through the points (round caps and
// joins, 16 segments per quarter circle) intersected with the plot.
GeomPtr route_corridor(const GeosContext& geos, const XYList& route_points, double width,
                       const GEOSGeometry* p_poly);

// Refuses grids above kMaxRouteGridNodes and z arrays of the wrong size.
void check_route_grid(const Grid2D& grid);

}  // namespace lw

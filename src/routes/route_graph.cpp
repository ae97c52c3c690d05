/*
 * Searches least-cost routes over the grid nodes of a corridor, using an explicit graph.
 * route_corridor cuts the area out of the plot, corridor_mask marks the grid cells inside it, and
 * build_route_graph turns a mask into numbered nodes with weighted moves. route_legs then snaps
 * each route point to a node, searches leg by leg and joins the results into one chain. Grid-sized
 * arrays are row-major throughout, so cell (r, c) is at r * columns + c, and the graph must come
 * from a grid of the same shape as the one used for snapping.
 */
#include "routes/route_graph.h"

#include "routes/corridor_grid.h"

#include <algorithm>
#include <limits>

namespace lw {

void check_route_grid(const Grid2D& grid) {
  if (grid.nx < 0 || grid.ny < 0) throw RouteSearchError("the route grid has a negative size");
  if (grid.size() > kMaxRouteGridNodes)
    throw RouteSearchError("the route grid has " + std::to_string(grid.size()) +
                           " nodes, more than the 25000000 a route search accepts");
  // move_cost and the other lookups index the heights by row and column without a bounds check, so
  // the count has to match exactly.
  if (grid.z.size() != grid.size()) throw RouteSearchError("the route grid's heights do not match its size");
}

GradientFields gradient_fields(const Grid2D& grid) {
  if (grid.ny < 2 || grid.nx < 2)
    throw RouteSearchError("the route grid needs at least two rows and two columns for its slopes");
  GradientFields f;
  f.dy.resize(grid.size());
  f.dx.resize(grid.size());
  for (int r = 0; r < grid.ny; ++r)
    for (int c = 0; c < grid.nx; ++c) {
      // The same index addresses grid.z and both slope fields: row 2, column 3 of a grid 10
      // columns wide is element 23.
      const std::size_t i = static_cast<std::size_t>(r) * grid.nx + c;
      gradient_at(grid, r, c, f.dx[i], f.dy[i]);
    }
  return f;
}

// Looks up height and slopes at both ends and leaves the formula to contour_move_cost. Both cells
// must lie on the grid and f must come from gradient_fields for this same grid, as nothing is
// checked here.
double move_cost(const Grid2D& grid, const GradientFields& f, int r, int c, int nr, int nc) {
  const std::size_t a = static_cast<std::size_t>(r) * grid.nx + c;
  const std::size_t b = static_cast<std::size_t>(nr) * grid.nx + nc;
  return contour_move_cost(nr - r, nc - c, grid.z[a], grid.z[b], f.dx[a], f.dy[a], f.dx[b], f.dy[b]);
}

std::string row_status_text(int row, int rows) {
  return "Đang xử lý " + std::to_string(row) + "/" + std::to_string(rows) + " đoạn";
}

std::vector<std::uint8_t> corridor_mask(const GeosContext& geos, const GEOSGeometry* zone, const Grid2D& grid) {
  std::vector<std::uint8_t> mask(grid.size(), 0);
  const CorridorScanner scanner(geos, zone, grid);
  std::vector<int> cols;
  for (int r = scanner.row_begin(); r < scanner.row_end(); ++r) {
    // scan_row appends, so the list is emptied for each row; otherwise the columns of earlier rows
    // would be marked again in this one.
    cols.clear();
    scanner.scan_row(r, cols);
    for (int c : cols) mask[static_cast<std::size_t>(r) * grid.nx + c] = 1;
  }
  return mask;
}

// Works in two passes over the mask: the first numbers the nodes and counts their moves, the
// second fills in neighbours and weights. Both walk cells in row-major order through the same
// in_window, which is what makes the running slot agree with the offsets. The mask must hold rows
// * cols entries.
RouteGraph build_route_graph(int rows, int cols, const std::vector<std::uint8_t>& mask, const MoveCostFn& cost,
                             const StatusFn& status) {
  RouteGraph g;
  g.rows = rows;
  g.cols = cols;
  const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  g.node_of_cell.assign(cells, -1);
  std::vector<std::int32_t> degree;
  auto in_window = [&](int r, int c, auto&& visit) {
    // The window is clipped at the grid edge: an inner cell can have up to 48 neighbours (7 * 7 -
    // 1), a corner cell at most 15 (4 * 4 - 1).
    const int r0 = std::max(0, r - 3), r1 = std::min(rows - 1, r + 3);
    const int c0 = std::max(0, c - 3), c1 = std::min(cols - 1, c + 3);
    for (int nr = r0; nr <= r1; ++nr) {
      const std::uint8_t* mrow = &mask[static_cast<std::size_t>(nr) * cols];
      for (int nc = c0; nc <= c1; ++nc)
        if (mrow[nc] && (nr != r || nc != c)) visit(nr, nc);
    }
  };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      if (!mask[static_cast<std::size_t>(r) * cols + c]) continue;
      std::int32_t n = 0;
      in_window(r, c, [&](int, int) { ++n; });
      // A cell with no neighbour gets no node number. The window is symmetric, so a cell seen as a
      // neighbour has one itself; the second pass therefore never stores -1 as a neighbour.
      if (n == 0) continue;
      g.node_of_cell[static_cast<std::size_t>(r) * cols + c] = static_cast<std::int32_t>(g.cell_of_node.size());
      g.cell_of_node.push_back(static_cast<std::int32_t>(static_cast<std::size_t>(r) * cols + c));
      degree.push_back(n);
    }
  g.offsets.resize(degree.size() + 1);
  g.offsets[0] = 0;
  // Running totals: degrees 2, 3, 1 give offsets 0, 2, 5, 6, and node i owns the slots from
  // offsets[i] up to, but not including, offsets[i + 1]. With no nodes the single offset 0 makes
  // both arrays empty.
  for (std::size_t i = 0; i < degree.size(); ++i) g.offsets[i + 1] = g.offsets[i] + degree[i];
  g.neighbours.resize(static_cast<std::size_t>(g.offsets.back()));
  g.weights.resize(static_cast<std::size_t>(g.offsets.back()));
  std::size_t slot = 0;
  for (int r = 0; r < rows; ++r) {
    if (status) status(row_status_text(r, rows));
    for (int c = 0; c < cols; ++c) {
      if (g.node_of_cell[static_cast<std::size_t>(r) * cols + c] < 0) continue;
      in_window(r, c, [&](int nr, int nc) {
        g.neighbours[slot] = g.node_of_cell[static_cast<std::size_t>(nr) * cols + nc];
        g.weights[slot] = cost(r, c, nr, nc);
        ++slot;
      });
    }
  }
  return g;
}

namespace {
// `point` counts from 1, as the user sees it; for a missing path it is the leg's first point, and
// the text names the following one as well.
std::string leg_error_text(RouteLegError::Kind kind, std::size_t point) {
  const std::string n = std::to_string(point);
  if (kind == RouteLegError::Kind::point_off_corridor)
    return "điểm chọn thứ " + n + " nằm ngoài lô hoặc quá sát ranh giới lô. Hãy chọn các điểm bên trong lô.";
  return "không có lối đi bên trong lô nối điểm chọn thứ " + n + " với điểm thứ " + std::to_string(point + 1) +
         ". Hãy chọn thêm điểm dọc theo tuyến mong muốn, bên trong lô.";
}
}  // namespace

RouteLegError::RouteLegError(Kind kind, std::size_t point)
    : std::runtime_error(leg_error_text(kind, point)), kind_(kind), point_(point) {}

// Returns the node nearest to pt, the first in row-major order on a tie: with columns at 10 and 20
// and pt.x = 15 both squares are 25, and column 10 wins. A point beyond the grid snaps to its
// edge, so the caller must still check that the node belongs to the corridor.
GridNode get_grid_idx(XY pt, const Grid2D& grid) {
  // The squared distance of node (r, c) is fl(dx(c)^2 + dy(r)^2); the sum is
  // monotone in both terms, so the smallest value is that of the smallest
  // terms, and the first node in row-major order holding it is searched for.
  if (grid.nx <= 0 || grid.ny <= 0) throw RouteSearchError("the route grid is empty");
  double min_dx = std::numeric_limits<double>::infinity();
  double min_dy = min_dx;
  for (int c = 0; c < grid.nx; ++c) {
    const double d = grid.x(c) - pt.x;
    min_dx = std::min(min_dx, d * d);
  }
  for (int r = 0; r < grid.ny; ++r) {
    const double d = grid.y(r) - pt.y;
    min_dy = std::min(min_dy, d * d);
  }
  const double best = min_dx + min_dy;
  if (std::isnan(pt.x) || std::isnan(pt.y) || std::isnan(best)) return {0, 0};
  for (int r = 0; r < grid.ny; ++r) {
    const double dyr = grid.y(r) - pt.y;
    const double dy2 = dyr * dyr;
    // Exact comparison works because the same operations are repeated on the same values. A row
    // that misses the best sum even with the smallest column term cannot hold the node, so its
    // columns are skipped.
    if (min_dx + dy2 != best) continue;
    for (int c = 0; c < grid.nx; ++c) {
      const double dxc = grid.x(c) - pt.x;
      if (dxc * dxc + dy2 == best) return {r, c};
    }
  }
  return {0, 0};  // not reached
}

namespace {

struct QueueEntry {
  double cost;  // also the priority: the estimate is 0
  std::uint32_t seq;
  std::int32_t node;
  std::int32_t pred;
};
// Lowest cost first, then the entry queued first.
struct LaterEntry {
  bool operator()(const QueueEntry& a, const QueueEntry& b) const {
    return a.cost > b.cost || (a.cost == b.cost && a.seq > b.seq);
  }
};

// Marks a node not yet expanded. It must differ from -1, the start's predecessor, and from node
// numbers, which are 0 or more.
constexpr std::int32_t kOpen = -2;

// Buffers of the searches, kept from one leg to the next.
struct SearchSpace {
  std::vector<double> queued;
  std::vector<std::int32_t> pred;
  std::vector<std::int32_t> touched;
  std::vector<QueueEntry> heap;

  void reset(std::size_t n) {
    if (queued.size() != n) {
      queued.assign(n, std::numeric_limits<double>::infinity());
      pred.assign(n, kOpen);
      touched.clear();
    } else {
      // Only nodes that received a cost in the last search are restored, so a short leg on a large
      // graph does not pay for every node. Each node given a cost must therefore be in `touched`,
      // or its old values would leak into the next leg.
      for (std::int32_t v : touched) {
        queued[v] = std::numeric_limits<double>::infinity();
        pred[v] = kOpen;
      }
      touched.clear();
    }
    heap.clear();
  }
};

// The search: entries in a binary heap ordered by (cost, sequence number),
// outdated entries skipped when taken out, neighbours in the graph's order,
// an equal cost never replacing an earlier one; so the order among
// equal-cost paths is fixed.
std::vector<GridNode> search(const RouteGraph& graph, std::int32_t src, std::int32_t dst, SearchSpace& sp) {
  sp.reset(graph.node_count());
  std::uint32_t seq = 0;
  // The start is expanded first and never queued again.
  sp.queued[src] = 0.0;
  sp.touched.push_back(src);
  sp.heap.push_back({0.0, seq++, src, -1});
  const LaterEntry later;
  while (!sp.heap.empty()) {
    std::pop_heap(sp.heap.begin(), sp.heap.end(), later);
    const QueueEntry top = sp.heap.back();
    sp.heap.pop_back();
    if (top.node == dst) {
      std::vector<GridNode> path{graph.node(dst)};
      // The destination's predecessor is read from the entry itself, because sp.pred is written
      // only on expansion and dst is never expanded. When src equals dst the path is that one
      // node.
      for (std::int32_t p = top.pred; p != -1; p = sp.pred[p]) path.push_back(graph.node(p));
      std::reverse(path.begin(), path.end());
      return path;
    }
    // A node queued at cost 9 and later at 7 has two entries; the one at 7 comes out first and
    // fixes the predecessor, and the one at 9 is dropped here. This relies on weights not being
    // negative.
    if (sp.pred[top.node] != kOpen) continue;  // expanded before: outdated entry
    sp.pred[top.node] = top.pred;
    const std::int64_t end = graph.offsets[top.node + 1];
    for (std::int64_t k = graph.offsets[top.node]; k < end; ++k) {
      const std::int32_t v = graph.neighbours[k];
      const double cost = top.cost + graph.weights[k];
      const double q = sp.queued[v];
      // An unreached node holds infinity, so a move of infinite cost also stops here and is never
      // taken.
      if (q <= cost) continue;  // an equal cost never replaces an earlier one
      if (q == std::numeric_limits<double>::infinity()) sp.touched.push_back(v);
      sp.queued[v] = cost;
      sp.heap.push_back({cost, seq++, v, top.node});
      std::push_heap(sp.heap.begin(), sp.heap.end(), later);
    }
  }
  return {};
}

// Does no checking of its own: callers first make sure with graph.has that the cell carries a
// node.
std::int32_t node_index(const RouteGraph& graph, GridNode n) {
  return graph.node_of_cell[static_cast<std::size_t>(n.row) * graph.cols + n.col];
}

}  // namespace

std::vector<GridNode> least_cost_path(const RouteGraph& graph, GridNode s, GridNode e) {
  if (!graph.has(s) || !graph.has(e)) return {};
  SearchSpace sp;
  return search(graph, node_index(graph, s), node_index(graph, e), sp);
}

std::vector<GridNode> route_legs(const XYList& route_points, const Grid2D& grid, const RouteGraph& graph) {
  std::vector<GridNode> chain;
  SearchSpace sp;
  for (std::size_t i = 0; i + 1 < route_points.size(); ++i) {
    const GridNode s = get_grid_idx(route_points[i], grid);
    const GridNode e = get_grid_idx(route_points[i + 1], grid);
    // The start is tested before the end, so the lower-numbered point is reported when both are
    // off the corridor.
    for (const auto& [node, which] : {std::pair{s, i}, std::pair{e, i + 1}})
      if (!graph.has(node)) throw RouteLegError(RouteLegError::Kind::point_off_corridor, which + 1);
    const std::vector<GridNode> sub = search(graph, node_index(graph, s), node_index(graph, e), sp);
    if (sub.empty())
      throw RouteLegError(RouteLegError::Kind::no_path, i + 1);
    // Each later leg begins on the node where the previous one ended, so its first node is
    // dropped: A B C followed by C D gives A B C D.
    chain.insert(chain.end(), sub.begin() + (i == 0 ? 0 : 1), sub.end());
  }
  return chain;
}

GeomPtr route_corridor(const GeosContext& geos, const XYList& route_points, double width,
                       const GEOSGeometry* p_poly) {
  if (route_points.size() == 1) throw RouteSearchError("a route needs at least two points");
  if (!p_poly) throw RouteSearchError("the route search has no plot outline");
  for (const XY& p : route_points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) throw RouteSearchError("a route point is not a finite number");
  GeomPtr line = geos.line(route_points);
  GeomPtr buffer = geos.buffer(line.get(), width, 16);
  // Intersecting with the plot removes whatever part of the buffer lies outside it or in one of
  // its holes; the result can be empty or fall into several pieces.
  return geos.own(GEOSIntersection_r(geos.handle(), buffer.get(), p_poly), "corridor intersection");
}

}  // namespace lw

#pragma once
// The grid nodes inside a route corridor, kept row by row as runs of
// columns so that memory and time follow the corridor, not the whole grid;
// and the least-cost search over the moves of up to three grid steps between
// them, with neighbours and weights worked out as the search reaches them.
//
// The search visits a node's neighbours in ascending row, then ascending
// column, takes out entries by (cost, order queued) and never lets an equal
// cost replace an earlier one, exactly as the graph-based search in
// route_graph.h does; so both give the same chains.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/geos.h"
#include "common/parallel_tasks.h"
#include "routes/grid.h"
#include "routes/route_graph.h"

namespace lw {

// Appends the non-empty polygons of g (a polygon, a multipolygon or a
// collection, nested or not) to `out`; other parts are passed over.
void collect_polygons(const GeosContext& geos, const GEOSGeometry* g, std::vector<const GEOSGeometry*>& out);

// Row-by-row containment of grid nodes in a corridor. Each answer equals
// GEOS's containment predicate for the node's position (a point on the
// boundary is outside): crossings near a node, and rows near a vertex, are
// left to GEOS itself; elsewhere the even-odd rule decides.
class CorridorScanner {
 public:
  CorridorScanner(const GeosContext& geos, const GEOSGeometry* zone, const Grid2D& grid);
  ~CorridorScanner();
  CorridorScanner(const CorridorScanner&) = delete;
  CorridorScanner& operator=(const CorridorScanner&) = delete;

  // First and one-past-last row that may hold a node inside.
  int row_begin() const { return r_lo_; }
  int row_end() const { return r_hi_; }

  // Appends to `cols` the columns of row r inside the corridor, ascending,
  // each once.
  void scan_row(int r, std::vector<int>& cols) const;

 private:
  struct Edge {
    double x1, y1, x2, y2;
  };
  bool geos_contains(double x, double y) const;
  int col_floor(double x) const;

  const GeosContext& geos_;
  const Grid2D& grid_;
  GeomPtr area_holder_;
  PreparedPtr prepared_;
  std::vector<Edge> edges_;
  std::vector<double> ys_;
  double minx_ = 0, maxx_ = 0, miny_ = 0, maxy_ = 0, eps_ = 0;
  int r_lo_ = 0, r_hi_ = 0;
  mutable std::vector<double> xs_;
};

// The corridor's grid nodes numbered in row-major order, stored as runs of
// consecutive columns per row.
class CorridorNodes {
 public:
  struct Run {
    int c0;       // first column
    int c1;       // last column
    int32_t id0;  // node number of column c0
  };

  // Nodes of `scanner`'s corridor for which keep(r, c) holds. `status`, when
  // set, receives the row status text of every grid row in order.
  template <class Keep>
  void build(const CorridorScanner& scanner, const Grid2D& grid, Keep&& keep, const StatusFn& status);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  std::size_t size() const { return node_row_.size(); }
  int row_of(int32_t id) const { return node_row_[static_cast<std::size_t>(id)]; }
  int col_of(int32_t id) const { return node_col_[static_cast<std::size_t>(id)]; }

  // Node number of (r, c), or -1 when it is not a corridor node.
  int32_t id(int r, int c) const {
    if (r < r0_ || r >= r1_ || c < 0 || c >= cols_) return -1;
    const std::size_t k = static_cast<std::size_t>(r - r0_);
    for (std::size_t i = row_first_[k]; i < row_first_[k + 1]; ++i) {
      const Run& run = runs_[i];
      if (c < run.c0) return -1;
      if (c <= run.c1) return run.id0 + (c - run.c0);
    }
    return -1;
  }

  // visit(id, dr, dc) for every other corridor node within three rows and
  // three columns of (r, c): ascending row, then ascending column.
  template <class Visit>
  void for_window(int r, int c, Visit&& visit) const {
    const int ra = std::max(r - 3, r0_), rb = std::min(r + 3, r1_ - 1);
    const int ca = c - 3, cb = c + 3;
    for (int nr = ra; nr <= rb; ++nr) {
      const std::size_t k = static_cast<std::size_t>(nr - r0_);
      const std::size_t end = row_first_[k + 1];
      for (std::size_t i = row_first_[k]; i < end; ++i) {
        const Run& run = runs_[i];
        if (run.c1 < ca) continue;
        if (run.c0 > cb) break;
        const int lo = std::max(run.c0, ca), hi = std::min(run.c1, cb);
        for (int nc = lo; nc <= hi; ++nc) {
          if (nr == r && nc == c) continue;
          visit(run.id0 + (nc - run.c0), nr - r, nc - c);
        }
      }
    }
  }

  // Leaves out the moves whose straight segment meets the outline of `plot`
  // or of one of its holes (or passes within a hair of it): two nodes on
  // either side of a narrow pond, or of a notch in the outline, are not
  // joined across it. Both ends of a move lie inside the plot, so a move
  // that is kept stays inside it. Call after build(); a null plot blocks
  // nothing.
  void block_moves_across(const GeosContext& geos, const GEOSGeometry* plot, const Grid2D& grid);

  // Bit (dr + 3) * 7 + (dc + 3) of the moves of node u that are left out.
  uint64_t blocked_moves(int32_t u) const {
    if (blocked_flag_.empty() || !blocked_flag_[static_cast<std::size_t>(u)]) return 0;
    return blocked_.find(u)->second;
  }
  static int move_bit(int dr, int dc) { return (dr + 3) * 7 + (dc + 3); }

  // visit(id, dr, dc) for every move of node u: for_window less the moves
  // that block_moves_across left out.
  template <class Visit>
  void for_moves(int32_t u, Visit&& visit) const {
    const uint64_t blocked = blocked_moves(u);
    for_window(row_of(u), col_of(u), [&](int32_t v, int dr, int dc) {
      if (blocked != 0 && ((blocked >> move_bit(dr, dc)) & 1u)) return;
      visit(v, dr, dc);
    });
  }

  // True when the node has a move to another corridor node: it then takes
  // part in the moves.
  bool has_moves(int32_t id) const {
    bool any = false;
    for_moves(id, [&](int32_t, int, int) { any = true; });
    return any;
  }

 private:
  int rows_ = 0, cols_ = 0;
  int r0_ = 0, r1_ = 0;                // rows [r0_, r1_) may hold runs
  std::vector<std::size_t> row_first_;  // (r1_ - r0_) + 1 offsets into runs_
  std::vector<Run> runs_;
  std::vector<int32_t> node_row_;
  std::vector<int32_t> node_col_;
  std::vector<uint8_t> blocked_flag_;              // per node, when any move is left out
  std::unordered_map<int32_t, uint64_t> blocked_;  // the left-out moves of those nodes
};

template <class Keep>
void CorridorNodes::build(const CorridorScanner& scanner, const Grid2D& grid, Keep&& keep, const StatusFn& status) {
  rows_ = grid.ny;
  cols_ = grid.nx;
  r0_ = std::clamp(scanner.row_begin(), 0, rows_);
  r1_ = std::clamp(scanner.row_end(), r0_, rows_);
  row_first_.assign(static_cast<std::size_t>(r1_ - r0_) + 1, 0);
  runs_.clear();
  node_row_.clear();
  node_col_.clear();
  blocked_flag_.clear();
  blocked_.clear();
  std::vector<int> cols;
  for (int r = 0; r < rows_; ++r) {
    if (status) status(row_status_text(r, rows_));
    if (r < r0_ || r >= r1_) continue;
    cols.clear();
    scanner.scan_row(r, cols);
    for (int c : cols) {
      if (!keep(r, c)) continue;
      const auto id = static_cast<int32_t>(node_row_.size());
      if (!runs_.empty() && row_first_[static_cast<std::size_t>(r - r0_)] < runs_.size() &&
          runs_.back().c1 + 1 == c)
        ++runs_.back().c1;
      else
        runs_.push_back({c, c, id});
      node_row_.push_back(r);
      node_col_.push_back(c);
    }
    row_first_[static_cast<std::size_t>(r - r0_) + 1] = runs_.size();
  }
}

// Working storage of the least-cost search, kept from one leg to the next
// (and from one search to the next on the same nodes).
class CorridorSearch {
 public:
  // The least-cost chain of node numbers from src to dst, empty when none
  // joins them. weight(u, v, dr, dc) gives the cost of the move from node u
  // to its neighbour v, (dr, dc) grid steps away; it must be positive and the
  // same from either end.
  template <class Weight>
  std::vector<int32_t> run(const CorridorNodes& nodes, int32_t src, int32_t dst, Weight&& weight);

 private:
  // The queue holds one entry per node, keyed by (cost, order queued): a
  // node queued again at a lower cost takes a later place in that order and
  // moves up, which takes entries out in the same order as keeping every
  // queued entry and skipping the outdated ones would. A 4-ary heap of
  // 16-byte entries keeps an entry's four children side by side.
  struct Entry {
    double cost;
    uint32_t seq;
    int32_t node;
  };
  static bool before(const Entry& a, const Entry& b) {
    return a.cost < b.cost || (a.cost == b.cost && a.seq < b.seq);
  }
  void reset(std::size_t n);
  void queue(int32_t v, double cost, uint32_t seq);
  int32_t take();
  void sift_up(std::size_t i, Entry e);
  void sift_down(std::size_t i, Entry e);

  std::vector<double> queued_;      // lowest cost queued so far, +inf when none
  std::vector<int32_t> pred_;       // predecessor of the latest queuing
  std::vector<int32_t> heap_pos_;   // place in heap_, -1 when not in the queue
  std::vector<uint8_t> expanded_;   // 1 once expanded
  std::vector<int32_t> touched_;
  std::vector<Entry> heap_;
};

template <class Weight>
std::vector<int32_t> CorridorSearch::run(const CorridorNodes& nodes, int32_t src, int32_t dst, Weight&& weight) {
  reset(nodes.size());
  uint32_t seq = 0;
  // The start is expanded first and never queued again.
  queued_[src] = 0.0;
  pred_[src] = -1;
  touched_.push_back(src);
  queue(src, 0.0, seq++);
  while (!heap_.empty()) {
    const int32_t u = take();
    if (u == dst) {
      std::vector<int32_t> path{dst};
      for (int32_t p = pred_[dst]; p != -1; p = pred_[p]) path.push_back(p);
      std::reverse(path.begin(), path.end());
      return path;
    }
    expanded_[u] = 1;
    const double base = queued_[u];
    // Neighbours and weights are worked out here, as the search reaches
    // them: no move is weighed that the search never looks at.
    nodes.for_moves(u, [&](int32_t v, int dr, int dc) {
      if (expanded_[v]) return;
      const double cost = base + weight(u, v, dr, dc);
      const double q = queued_[v];
      if (q <= cost) return;  // an equal cost never replaces an earlier one
      if (q == std::numeric_limits<double>::infinity()) touched_.push_back(v);
      queued_[v] = cost;
      pred_[v] = u;
      queue(v, cost, seq++);
    });
  }
  return {};
}

// The two ends of one leg as corridor node numbers; `bad` is 0 when both
// take part in the moves, else 1 (the start does not) or 2 (the end).
struct LegEnds {
  GridNode s, e;
  int32_t s_id = -1, e_id = -1;
  int bad = 0;
};

// The ends of every leg between consecutive route points.
std::vector<LegEnds> leg_ends(const XYList& route_points, const Grid2D& grid, const CorridorNodes& nodes);

// The grid nodes of a path of node numbers.
std::vector<GridNode> grid_nodes(const std::vector<int32_t>& path, const CorridorNodes& nodes);

// Joins the legs' paths into one chain in order. Throws RouteLegError for the
// first leg, in order, whose ends are not in the corridor or whose path is
// empty: the failure the one-by-one search meets first.
std::vector<GridNode> join_legs(const std::vector<LegEnds>& ends, const std::vector<std::vector<GridNode>>& legs);
std::vector<GridNode> join_legs(const std::vector<LegEnds>& ends, const std::vector<std::vector<int32_t>>& paths,
                                const CorridorNodes& nodes);

// The least-cost paths of the legs numbered in `which`, searched on the
// corridor nodes side by side (each leg's search is independent of the
// others). A leg whose ends do not both take part in the moves, or that no
// path joins, gets an empty path, as does every leg not in `which`.
template <class Weight>
std::vector<std::vector<GridNode>> search_legs(const std::vector<LegEnds>& ends, const CorridorNodes& nodes,
                                               const Weight& weight, const std::vector<std::size_t>& which) {
  std::vector<std::vector<GridNode>> legs(ends.size());
  std::vector<CorridorSearch> searches(worker_count(which.size()));
  run_tasks(which.size(), searches.size(), [&](std::size_t t, std::size_t w) {
    const LegEnds& leg = ends[which[t]];
    if (leg.bad == 0) legs[which[t]] = grid_nodes(searches[w].run(nodes, leg.s_id, leg.e_id, weight), nodes);
  });
  return legs;
}

}  // namespace lw

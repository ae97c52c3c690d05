#pragma once
// Distance queries from plan points to a fixed set of polylines, through a
// uniform grid of cells over their segments: a query looks at the cells
// around the point, ring after ring, and stops as soon as no farther cell can
// hold a nearer segment.
//
// The distance from a point to a segment is computed as GEOS computes it
// (projection parameter, then the perpendicular or the nearer end), so a
// distance found here is the very number a GEOS distance query between the
// point and the lines gives.
#include <cstdint>
#include <limits>
#include <vector>

#include "common/geometry_types.h"

namespace lw {

// Distance from p to the segment a-b, GEOS's formula.
double point_segment_distance(const XY& p, const XY& a, const XY& b);

class SegmentIndex {
 public:
  SegmentIndex() = default;
  // Every consecutive pair of points of every line is a segment; a line of
  // one point counts as that point.
  explicit SegmentIndex(const std::vector<XYList>& lines);

  bool empty() const { return segs_.empty(); }

  // The smallest distance from p to the lines; infinity when empty.
  double distance(const XY& p) const;
  // The point of the lines nearest to p (p itself when empty).
  XY nearest_point(const XY& p) const;
  // The distance from p when it is below `limit`, else `limit`.
  double distance_below(const XY& p, double limit) const;
  // The smallest distance from any point of `line` (its vertices; lines that
  // do not cross have their nearest pair at a vertex of one of them) to the
  // lines, and `best` when that is smaller. Infinity when either is empty
  // (and `best` is left as it is). With `stop_below`, the search ends at the
  // first vertex nearer than it, returning that vertex's distance: the
  // answer is then only known to be below `stop_below`.
  double distance_from_vertices(const XYList& line, double stop_below = 0.0,
                                double best = std::numeric_limits<double>::infinity()) const;

 private:
  struct Seg {
    XY a, b;
  };
  template <class Visit>
  void search(const XY& p, double& best, Visit&& visit) const;

  std::vector<Seg> segs_;
  double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
  int nx_ = 0, ny_ = 0;
  std::vector<std::uint32_t> start_;  // per cell, into ids_ (CSR)
  std::vector<std::uint32_t> ids_;
};

// Segments added line by line into fixed cells over a box, for the question
// how near a set of lines comes to everything added so far.
class SegmentGrid {
 public:
  // Cells of about `cell` metres over the box (fewer when the box is large).
  SegmentGrid(double minx, double miny, double maxx, double maxy, double cell);
  bool empty() const { return segs_.empty(); }
  // The line's segments, marked as `owner`'s.
  void add(const XYList& line, std::uint32_t owner = 0);
  // The smallest distance between `lines` and the added lines when it is
  // below `limit`, else `limit`. Lines that cross are 0 apart.
  double distance_below(const std::vector<XYList>& lines, double limit) const;
  // Whether `lines` come nearer than `limit` to the added lines (the same
  // answer as distance_below(lines, limit) < limit, found at the first pair
  // that is near enough).
  bool comes_within(const std::vector<XYList>& lines, double limit) const;
  // The same for the one segment a-b.
  bool comes_within(const XY& a, const XY& b, double limit) const;
  // The owners, in increasing order, of the added lines that `lines` come
  // nearer than `limit` to.
  std::vector<std::uint32_t> owners_within(const std::vector<XYList>& lines, double limit) const;

 private:
  struct Seg {
    XY a, b;
  };
  int col(double x) const;
  int row(double y) const;
  // Calls visit(segment) for the added segments in the cells within `reach`
  // of the box of a-b, until it returns true; whether one did.
  template <class Visit>
  bool each_near(const XY& a, const XY& b, double reach, Visit&& visit) const;
  std::vector<Seg> segs_;
  std::vector<std::uint32_t> owners_;  // per segment
  double x0_, y0_, cell_;
  int nx_, ny_;
  std::vector<std::vector<std::uint32_t>> cells_;
};

}  // namespace lw

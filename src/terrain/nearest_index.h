#pragma once
// Exact nearest-point queries over a fixed set of plan points: a balanced
// k-d tree, so a query costs about the logarithm of the point count wherever
// it lies, inside the points' area or far outside it.
//
// Ties: of several points at exactly the same least distance the one with the
// lowest index in the input wins, so answers never depend on how the tree was
// split or searched.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/geometry_types.h"

namespace lw {

class NearestIndex {
 public:
  NearestIndex() = default;
  // Points with a coordinate that is not finite are never answered.
  explicit NearestIndex(const std::vector<XY>& points);
  explicit NearestIndex(const std::vector<XYZ>& points);

  bool empty() const { return pts_.empty(); }
  std::size_t size() const { return pts_.size(); }

  // Index (into the input list) of the point nearest to (x, y); -1 when the
  // index is empty or the query is not finite.
  std::ptrdiff_t nearest(double x, double y) const { return search(x, y, nullptr); }
  // The same, also counting the points whose distance it computed.
  std::ptrdiff_t nearest(double x, double y, std::size_t& examined) const { return search(x, y, &examined); }

 private:
  struct Entry {
    double x, y;
    std::int64_t id;
  };
  template <class P>
  void build(const std::vector<P>& points);
  void split(std::size_t node, std::size_t lo, std::size_t hi);
  std::ptrdiff_t search(double x, double y, std::size_t* examined) const;

  std::vector<Entry> pts_;
  double minx_ = 0, miny_ = 0, maxx_ = 0, maxy_ = 0;  // bounding box of the points
  // Per tree node (heap numbering: children of k are 2k+1 and 2k+2): the
  // splitting coordinate and its axis (0: x, 1: y, 2: leaf).
  std::vector<double> split_;
  std::vector<std::uint8_t> axis_;
};

}  // namespace lw

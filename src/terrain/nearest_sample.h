#pragma once
// Nearest ground sample in plan: a bucket grid over the samples' plan
// positions, built once and then queried any number of times. Answers the
// height of the sample nearest to a plan point (of two equally near samples,
// the one given first). Samples without a height (NaN) are left out.
#include <cstddef>
#include <vector>

#include "common/geometry_types.h"

namespace lw {

class NearestSampleIndex {
 public:
  // Throws TerrainError when the samples spread so far that their span
  // overflows (they are not projected metres).
  explicit NearestSampleIndex(const XYZList& samples);

  // Samples kept (those with a height).
  std::size_t size() const { return sorted_.size(); }
  // Index into the given samples of the nearest one; throws TerrainError
  // when no sample was kept, or when the query lies so far from them that
  // the squared distance overflows.
  std::size_t nearest(double x, double y) const { return order_[slot_of_nearest(x, y)]; }
  // Height of the nearest sample.
  double height_at(double x, double y) const { return sorted_[slot_of_nearest(x, y)].z; }
  double operator()(double x, double y) const { return height_at(x, y); }

 private:
  int cell_i(double x) const;
  int cell_j(double y) const;
  std::size_t slot_of_nearest(double x, double y) const;

  double x0_ = 0, y0_ = 0;  // lower-left corner of the grid
  double cell_ = 1;         // cell side
  int nx_ = 0, ny_ = 0;
  std::vector<int> start_;  // nx * ny + 1 offsets into order_
  std::vector<int> order_;  // given indices grouped by cell, ascending within a cell
  XYZList sorted_;          // the kept samples in that order (compact scans)
};

}  // namespace lw

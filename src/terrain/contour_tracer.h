#pragma once
// Contour lines of a regular grid (marching squares).
//
// A node counts as above a level when its height is greater than the level.
// Crossings are interpolated linearly along the cell edges; a line has one
// point per crossed edge. A cell whose four corners lie alternately above
// and below is split by the mean of its corners: when the mean is above, the
// above corners are joined through the cell. Nodes without height (NaN) cut
// the lines; a cell with one missing corner is traced on the triangle of its
// three known corners, whose diagonal ends the lines that reach it. A closed
// line repeats its first point at the end.
#include <cstdint>
#include <vector>

#include "terrain/terrain_grid.h"
#include "common/geometry_types.h"

namespace lw {

class ContourTracer {
 public:
  // Keeps a reference to `grid`, which must outlive the tracer unchanged.
  explicit ContourTracer(const TerrainGrid& grid);
  const TerrainGrid& grid() const { return g_; }

  // The lines at one level; empty when the level is outside the heights.
  std::vector<XYList> trace(double level);
  // The lines at each level, in the order of `levels`.
  std::vector<std::vector<XYList>> trace_all(const std::vector<double>& levels);
  // How many cells a trace at each of `levels` (ascending) visits: each
  // gives its lines one vertex, a saddle two. One pass over the cells.
  std::vector<std::size_t> crossing_cells(const std::vector<double>& levels) const;

 private:
  struct Seg {
    std::uint8_t a, b;  // edge codes: 0 S, 1 E, 2 N, 3 W, 4 diagonal
  };
  int cell_segments(int cell, double level, Seg out[2]) const;
  XY edge_point(int cell, int edge, double level) const;
  void trace_cells(const int* cells, std::size_t n, double level, std::vector<XYList>& out);

  // Missing corner of a cell: 0..3, 4 none, 5 two or more (not traced);
  // `lo`/`hi` the least and greatest known corner.
  int cell_info(int cell, double& lo, double& hi) const;

  const TerrainGrid& g_;
  int ncx_ = 0, ncy_ = 0;
  // Per cell and segment slot: used by the line being traced. Cleared
  // again for the cells of each level after it is traced.
  std::vector<std::uint8_t> used_;
  // Runs of kBlock cells of a row with the least and greatest height of
  // their cells, made on the first single-level trace: a level skips every
  // run it does not cross.
  static constexpr int kBlock = 16;
  int nbx_ = 0, nby_ = 0;
  std::vector<double> block_lo_, block_hi_;
  void build_blocks();
};

// Convenience: trace `grid` at `levels` in one call.
std::vector<std::vector<XYList>> trace_contours(const TerrainGrid& grid, const std::vector<double>& levels);

}  // namespace lw

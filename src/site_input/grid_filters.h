#pragma once
// Image filters over regular height grids: Gaussian smoothing and the x3
// interpolating cubic-spline resampling used when a raster is sampled.
//
// Missing cells are not-a-number. They never enter the values of their
// neighbours: the smoothing is a normalised (masked) convolution, and the
// resampling works on a grid whose holes were filled beforehand.
#include <cstddef>
#include <vector>

#include "common/big_buffer.h"

namespace lw {

struct Grid {
  int rows = 0;
  int cols = 0;
  BigVector<double> values;  // row-major, rows * cols

  // Tag of the constructor that leaves the values unwritten, for a grid
  // whose every cell is written next.
  struct Unfilled {};

  Grid() = default;
  Grid(int r, int c, double fill = 0.0) : rows(r), cols(c), values(static_cast<size_t>(r) * c, fill) {}
  Grid(int r, int c, Unfilled) : rows(r), cols(c), values(static_cast<size_t>(r) * c) {}
  double& at(int r, int c) { return values[static_cast<size_t>(r) * cols + c]; }
  double at(int r, int c) const { return values[static_cast<size_t>(r) * cols + c]; }
};

// Gaussian smoothing with sigma 1 cell along rows and columns, the kernel
// cut at 4 sigma (9 weights) and normalised; the grid is reflected at its
// edges with the edge cell repeated (... c b a | a b c ...). A grid without
// missing cells gives the plain convolution. With missing cells, each present
// cell gets the weighted mean of the present cells around it (the weights of
// the missing ones left out); missing cells stay missing.
Grid gaussian_smooth(const Grid& in);

// Fills every missing cell so that a spline can run over the grid: a cell
// gets the masked Gaussian mean of the present cells within reach, and cells
// beyond that take the mean of their already filled neighbours, layer by
// layer outwards. A grid without any present cell becomes all zeros.
void fill_missing(Grid& grid);

// The smoothing and the filling at once, ready for the resampling: present
// cells get their smoothed value (as `gaussian_smooth`), missing cells within
// the kernel's reach the masked mean of the present cells around them, the
// others the ring-by-ring mean of `fill_missing`. Only the missing cells
// differ from `fill_missing(gaussian_smooth(in))`.
Grid gaussian_smooth_filled(const Grid& in);

// Resampling by 3 along both axes with the interpolating cubic B-spline
// (prefiltered; the spline extended by mirroring at the edges). The result has
// 3h x 3w cells; row i samples the input at row position i*(h-1)/(3h-1) and
// column j at j*(w-1)/(3w-1), so the first and last samples fall on the edge
// cells. The input must hold no missing cell.
//
// Rows are made on demand, so the whole result never needs to be in memory.
class CubicZoom3 {
 public:
  explicit CubicZoom3(const Grid& in);
  // The same, taking over the storage of `in` for its coefficients.
  explicit CubicZoom3(Grid&& in);
  int rows() const { return out_rows_; }
  int cols() const { return out_cols_; }
  // Position of output row i (column j) in input cells.
  double row_position(int i) const { return i * row_step_; }
  double col_position(int j) const { return j * col_step_; }
  // Writes output row `r` (cols() values) to `out`. Fastest when rows are
  // asked in order.
  void row(int r, double* out);

 private:
  const std::vector<double>& zoomed_coefficient_row(int k);

  int in_rows_ = 0, in_cols_ = 0, out_rows_ = 0, out_cols_ = 0;
  double row_step_ = 0.0, col_step_ = 0.0;
  void prefilter();

  BigVector<double> coef_;  // spline coefficients, in_rows_ x in_cols_
  // Column-resampled coefficient rows kept for the next output rows.
  struct CachedRow {
    int index = -1;
    std::vector<double> values;
  };
  std::vector<CachedRow> cache_;
  std::vector<int> col_base_;       // first coefficient index of each output column
  std::vector<double> col_weights_;  // 4 weights per output column
};

// The whole x3 resampling at once.
Grid zoom3_cubic(const Grid& in);

}  // namespace lw

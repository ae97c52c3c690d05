#pragma once
// A regular elevation grid in the local metre frame: rows along y, columns
// along x, `step` metres apart. Node (row, col) lies at (x0 + col * step,
// y0 + row * step); heights are row-major and may be NaN where unknown.
#include <cmath>
#include <cstddef>
#include <vector>

namespace lw {

struct Grid2D {
  double x0 = 0.0;
  double y0 = 0.0;
  double step = 2.0;
  int nx = 0;  // columns
  int ny = 0;  // rows
  std::vector<double> z;

  int rows() const { return ny; }
  int cols() const { return nx; }
  std::size_t size() const { return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny); }
  double x(int col) const { return x0 + col * step; }
  double y(int row) const { return y0 + row * step; }
  double at(int row, int col) const { return z[static_cast<std::size_t>(row) * nx + col]; }
  double& at(int row, int col) { return z[static_cast<std::size_t>(row) * nx + col]; }
};

}  // namespace lw

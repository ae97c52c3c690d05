#pragma once
// A regular elevation grid: nodes at (x0 + i * step, y0 + j * step) for
// i < nx, j < ny; heights row-major (one row per y), NaN where a node has no
// height.
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace lw {

class TerrainError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TerrainGrid {
  double x0 = 0.0;
  double y0 = 0.0;
  double step = 1.0;
  int nx = 0;
  int ny = 0;
  std::vector<double> z;  // ny * nx, index j * nx + i

  double x(int i) const { return x0 + i * step; }
  double y(int j) const { return y0 + j * step; }
  std::size_t size() const { return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny); }
  double& at(int i, int j) { return z[static_cast<std::size_t>(j) * nx + i]; }
  double at(int i, int j) const { return z[static_cast<std::size_t>(j) * nx + i]; }
};

// The largest grid a step may allocate (nodes).
inline constexpr std::size_t kMaxGridNodes = 25'000'000;

// Node count along one axis: every k >= 0 with lo + k * step < hi + step.
inline int grid_axis_count(double lo, double hi, double step) {
  if (!(step > 0.0) || !std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(step))
    throw TerrainError("lưới cao độ không hợp lệ");
  const double stop = hi + step;
  double guess = std::ceil((stop - lo) / step);
  if (!(guess < 1e12)) throw TerrainError("lưới cao độ quá lớn");
  long long n = static_cast<long long>(guess);
  if (n < 0) n = 0;
  while (n > 0 && !(lo + static_cast<double>(n - 1) * step < stop)) --n;
  while (lo + static_cast<double>(n) * step < stop) ++n;
  if (n > static_cast<long long>(kMaxGridNodes)) throw TerrainError("lưới cao độ quá lớn");
  return static_cast<int>(n);
}

// Makes `g` the grid over the bounds (minx, miny, maxx, maxy) with nodes at
// min + k * step while below max + step; heights NaN. The height storage of
// `g` is reused where it is large enough, so a grid kept across calls costs
// no new memory. Refuses grids larger than kMaxGridNodes (g unchanged).
inline void regrid_over_bounds(TerrainGrid& g, double minx, double miny, double maxx, double maxy, double step) {
  const int nx = grid_axis_count(minx, maxx, step);
  const int ny = grid_axis_count(miny, maxy, step);
  const double nodes = static_cast<double>(nx) * static_cast<double>(ny);
  if (nodes > static_cast<double>(kMaxGridNodes))
    throw TerrainError("lưới cao độ quá lớn: " + std::to_string(nx) + " x " + std::to_string(ny) +
                       " nút (tối đa " + std::to_string(kMaxGridNodes) + ")");
  g.x0 = minx;
  g.y0 = miny;
  g.step = step;
  g.nx = nx;
  g.ny = ny;
  g.z.assign(g.size(), std::numeric_limits<double>::quiet_NaN());
}

// The grid over the bounds, as regrid_over_bounds makes it, in new storage.
inline TerrainGrid grid_over_bounds(double minx, double miny, double maxx, double maxy, double step) {
  TerrainGrid g;
  regrid_over_bounds(g, minx, miny, maxx, maxy, step);
  return g;
}

// Spacing of the contour grid and of the fine elevation grid, metres.
inline constexpr double kContourGridStep = 5.0;
inline constexpr double kFineGridStep = 2.0;

}  // namespace lw

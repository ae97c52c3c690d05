#pragma once
// Regular height grids for tests: nx x ny nodes `step` apart from (x0, y0),
// each node's height f(x, y).
#include <functional>

#include "terrain/terrain_grid.h"

namespace lw::test {

inline TerrainGrid make_terrain_grid(double x0, double y0, int nx, int ny, double step,
                                     const std::function<double(double, double)>& f) {
  TerrainGrid g;
  g.x0 = x0;
  g.y0 = y0;
  g.step = step;
  g.nx = nx;
  g.ny = ny;
  g.z.resize(g.size());
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) g.at(i, j) = f(g.x(i), g.y(j));
  return g;
}

}  // namespace lw::test

#pragma once
// The route searches run on the build's regular elevation grid: node (row,
// col) lies at (x0 + col * step, y0 + row * step), heights row-major, NaN
// where unknown. Note TerrainGrid::at takes the column first.
#include "terrain/terrain_grid.h"

namespace lw {

using Grid2D = TerrainGrid;

}  // namespace lw

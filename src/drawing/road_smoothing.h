#pragma once
// The numeric helpers of the 3-D road: moving averages of the design heights
// and of the daylight lines, and the daylight search that walks outward from
// a pavement edge until the side slope meets the ground.
#include <cstddef>
#include <vector>

#include "common/geometry_types.h"

namespace lw {

// Centred moving average over `weight` values (weight / 2 on each side); the
// window is cut at the ends of the data, never extended or mirrored.
std::vector<double> smooth_func(const std::vector<double>& data, int weight = 9);

// The same over x, y and z of a line of points; a line of fewer than `win`
// points is returned as it is.
XYZList final_smooth_3d(const XYZList& pts, int win = 11);

// One daylight point: where the side slope meets the ground, or, when the
// bounded search finds no ground, the fallback point 2 m out at the edge's
// own height (`found` false).
struct DaylightPoint {
  XYZ point;
  bool found = true;
};

// The outward distances tried by the daylight search: 1.0, 2.5, ... 38.5 m.
inline constexpr int kDaylightSteps = 26;
inline constexpr double daylight_step(int k) { return 1.0 + 1.5 * k; }

// Walks outward from the edge point `start` along the unit plan direction
// `vec`; `ground(x, y)` gives the ground height at a plan point and `m` is
// the side slope ratio (m metres across for each metre of height).
//
// Cut side (the ground 1 m out lies above the edge): the slope rises from
// the edge, and the first step at which start.z + step / m is at or above the
// ground is the daylight point. Fill side (the ground 1 m out at or below
// the edge): the slope falls from the edge, and the first step at which
// start.z - step / m is at or below the ground is the daylight point. The
// point lies at the ground's height.
template <class Ground>
DaylightPoint find_daylight(const XYZ& start, const XY& vec, double m, const Ground& ground) {
  bool fill = false;
  for (int k = 0; k < kDaylightSteps; ++k) {
    const double step = daylight_step(k);
    const double tx = start.x + vec.x * step, ty = start.y + vec.y * step;
    const double tz = static_cast<double>(ground(tx, ty));
    if (k == 0) fill = tz <= start.z;
    const double rise = step / m;
    if (fill ? start.z - rise <= tz : start.z + rise >= tz) return {{tx, ty, tz}, true};
  }
  return {{start.x + 2.0 * vec.x, start.y + 2.0 * vec.y, start.z}, false};
}

}  // namespace lw

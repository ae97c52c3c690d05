/*
 * Smooths a row of numbers or a line of 3-D points by giving each entry the plain mean of its
 * neighbours. Both functions read the untouched input and write to a separate list, so no average
 * feeds into the next one.
 */
#include "drawing/road_smoothing.h"

#include <algorithm>

namespace lw {

std::vector<double> smooth_func(const std::vector<double>& data, int weight) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(data.size());
  const std::ptrdiff_t h = weight / 2;
  std::vector<double> out(data.size());
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    // The bound hi is exclusive: with h = 4 and n = 20, entry 0 averages entries 0 to 4 and entry
    // 10 averages 6 to 14.
    const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(0, i - h), hi = std::min(n, i + h + 1);
    double sum = 0.0;
    for (std::ptrdiff_t k = lo; k < hi; ++k) sum += data[k];
    out[i] = sum / static_cast<double>(hi - lo);
  }
  return out;
}

XYZList final_smooth_3d(const XYZList& pts, int win) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(pts.size());
  if (n < win) return pts;
  const std::ptrdiff_t h = win / 2;
  XYZList out(pts.size());
  for (std::ptrdiff_t j = 0; j < n; ++j) {
    const std::ptrdiff_t s = std::max<std::ptrdiff_t>(0, j - h), e = std::min(n, j + h + 1);
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (std::ptrdiff_t k = s; k < e; ++k) {
      sx += pts[k].x;
      sy += pts[k].y;
      sz += pts[k].z;
    }
    const double c = static_cast<double>(e - s);
    out[j] = {sx / c, sy / c, sz / c};
  }
  return out;
}

}  // namespace lw

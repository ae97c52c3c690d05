#pragma once
// The 3-D road of a "3dRoad" build: centre line at design heights, the two
// pavement edges and the two daylight lines, in the 3-D result drawing.
#include <cstddef>
#include <functional>
#include <vector>

#include "common/geometry_types.h"
#include "pipeline/window_port.h"

namespace lw {

class NearestSampleIndex;

// The road's lines, each point in sample order.
struct RoadLines {
  XYZList center;
  XYZList pave_left, pave_right;
  XYZList day_left, day_right;  // as found, before smoothing
  int fallback_points = 0;      // daylight points where the search met no ground
};

// Design heights of the road samples: "optimize" blends the straight grade
// between the end heights (0.7) with the ground (0.3) and smooths the blend;
// any other mode keeps the ground heights.
std::vector<double> road_design_heights(const std::vector<double>& z_raw, const std::vector<double>& cum_dist,
                                        double total_length, const std::string& mode);

// Pavement edges and daylight points along `road.center` (left and right as
// seen along the line). A sample whose step to the next sample has no plan
// length gets no edge and no daylight point; the last sample repeats the
// step before it. `on_sample(i, n)` runs before each sample.
void road_edges(RoadLines& road, const RoadParams& params, const NearestSampleIndex& ground,
                const std::function<void(std::size_t, std::size_t)>& on_sample = {});

}  // namespace lw

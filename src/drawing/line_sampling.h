#pragma once
// Sampling a plan polyline about every metre, restarting at each vertex, as
// the road and the line profile do.
#include <string>
#include <vector>

#include "common/geometry_types.h"
#include "site_input/kml_feature.h"

namespace lw {

// Each segment of s metres gets max(1, floor(s / step)) evenly spaced
// samples from its start vertex on; the line's last vertex ends the list. So
// every vertex is a sample, and a zero-length segment repeats its vertex.
XYList resample_line(const XYList& nodes, double step = 1.0);

// Plan distance of every point from the first, summed point to point.
std::vector<double> cumulative_distances(const XYList& pts);

// The longitude/latitude vertices that a line-shaped build follows: the
// outer ring of a polygon (closed), else the line itself. Throws
// std::runtime_error naming the feature when it has fewer than two vertices.
const XYList& feature_line_vertices(const KmlFeature& feature);

}  // namespace lw

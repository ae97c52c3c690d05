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

// A road or profile line may have at most this many samples (1000 km at one
// a metre): the road draws five 3-D polylines through them, about 1 GB of
// drawing at this bound.
inline constexpr double kMaxLineSamples = 1'000'000;
// The number of samples resample_line makes of `nodes`, counted without
// making them (+inf when a length is not finite).
double line_sample_count(const XYList& nodes, double step = 1.0);
// Throws std::runtime_error naming the line `name` and its length when
// sampling it every `step` metres passes kMaxLineSamples.
void check_line_samples(const XYList& nodes, const std::string& name, double step = 1.0);

// Plan distance of every point from the first, summed point to point.
std::vector<double> cumulative_distances(const XYList& pts);

// The longitude/latitude vertices that a line-shaped build follows: the
// outer ring of a polygon (closed), else the line itself. Throws
// std::runtime_error naming the feature when it has fewer than two vertices.
const XYList& feature_line_vertices(const KmlFeature& feature);

}  // namespace lw

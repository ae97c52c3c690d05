#pragma once
// The "line" phase: the long profile of the main feature, drawn as one 3-D
// polyline, written as a text report and drawn as a chart picture.
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry_types.h"

namespace lw {

// The summary figures of a profile (points in order along the line).
struct ProfileFigures {
  std::vector<double> distances;  // plan distance of each point from the first
  double length_2d = 0.0;         // plan length
  double length_3d = 0.0;         // length along the sloping line
  double z_min = 0.0, z_max = 0.0;
  double rise = 0.0;              // |z last - z first|
  double slope_percent = 0.0;     // (z_max - z_min) / plan length x 100
};
ProfileFigures profile_figures(const XYZList& pts);

// The line report: title, date, summary and one table row per point, the
// lines joined by `eol`, no line end after the last row. `now` is the
// date and time text as it should appear.
std::string line_report_text(const std::string& name, const std::string& now, const XYZList& pts,
                             const ProfileFigures& f, std::string_view eol);

}  // namespace lw

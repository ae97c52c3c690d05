#pragma once
// Name cleaning, accent removal, plan length and splitting point lists at
// plan gaps: small helpers of a build run that keep no state.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry_types.h"

namespace lw {

// Accent-free upper-case form: decomposed, nonspacing marks dropped, "đ"/"Đ"
// made "d"/"D", recomposed, full upper-case mapping. "Đồi chè" -> "DOI CHE".
std::string remove_vietnamese_accents(std::string_view text);

// Whether the cleaning of version prefixes and project names keeps `c`: a
// character the DXF writer takes in names (dxf::name_char_allowed), other
// than the comma, the blank and the layout controls (is_layout_control:
// line separators, bidirectional marks). Every other character becomes "_",
// so every cleaned name is one the writer accepts and one a file name can
// carry without showing reversed or broken.
bool clean_name_keeps(char32_t c);

// Keeps letters (any script, accents kept), characters with a numeric value,
// blanks and "_"; trims blanks at both ends; each remaining blank becomes
// "_". " Lô  A-1 " -> "Lô__A1". The result may be empty.
std::string clean_feature_name(std::string_view name);

// Plan length of a point list: the sum of the 2-D distances between
// consecutive points, in list order; 0 for fewer than two points.
template <class Point>
double plan_length(const std::vector<Point>& points) {
  double total = 0.0;
  for (size_t i = 1; i < points.size(); ++i)
    total += std::sqrt((points[i].x - points[i - 1].x) * (points[i].x - points[i - 1].x) +
                       (points[i].y - points[i - 1].y) * (points[i].y - points[i - 1].y));
  return total;
}

// Cuts a point list into pieces wherever two consecutive points lie more than
// `threshold` apart in plan (a gap of exactly `threshold` does not cut).
// Always at least one piece; fewer than two points give the list itself.
template <class Point>
std::vector<std::vector<Point>> split_segments(const std::vector<Point>& points, double threshold = 5.0) {
  if (points.size() < 2) return {points};
  std::vector<std::vector<Point>> pieces;
  std::vector<Point> current{points.front()};
  for (size_t i = 1; i < points.size(); ++i) {
    const double d = std::sqrt((points[i].x - points[i - 1].x) * (points[i].x - points[i - 1].x) +
                               (points[i].y - points[i - 1].y) * (points[i].y - points[i - 1].y));
    if (d > threshold) {
      pieces.push_back(std::move(current));
      current = {points[i]};
    } else {
      current.push_back(points[i]);
    }
  }
  pieces.push_back(std::move(current));
  return pieces;
}

}  // namespace lw

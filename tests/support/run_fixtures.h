#pragma once
// Building requests for whole-run tests from plain feature values.
#include <string>
#include <vector>

#include "site_input/build_request.h"

namespace lw::test {

inline KmlFeature point_feature(std::string name, double lon, double lat, std::string desc = "") {
  return {std::move(name), GeomKind::Point, {{lon, lat}}, std::move(desc)};
}
inline KmlFeature line_feature(std::string name, XYList pts, std::string desc = "") {
  return {std::move(name), GeomKind::LineString, std::move(pts), std::move(desc)};
}
inline KmlFeature polygon_feature(std::string name, XYList ring, std::string desc = "") {
  if (!ring.empty() && !(ring.front() == ring.back())) ring.push_back(ring.front());
  return {std::move(name), GeomKind::Polygon, std::move(ring), std::move(desc)};
}

inline BuildRequest make_request(std::string mode, std::vector<KmlFeature> features, const std::string& folder) {
  BuildRequest r;
  r.idx = 0;
  r.mode = std::move(mode);
  r.kml_path = folder + "/site.kml";
  r.output_folder = folder;
  r.features = std::move(features);
  r.namemask = "DuAn";
  r.timemask = "2025-03-05-140709";
  r.selected_name = r.features.empty() ? "" : r.features.front().name;
  return r;
}

}  // namespace lw::test

#pragma once
// Building requests for whole-run tests from plain feature values.
#include <cmath>
#include <string>
#include <vector>

#include "site_input/build_request.h"

namespace lw::test {

inline KmlFeature point_feature(std::string name, double lon, double lat, std::string desc = "") {
  return {std::move(name), GeomKind::Point, {{lon, lat}}, std::move(desc), {}};
}
inline KmlFeature line_feature(std::string name, XYList pts, std::string desc = "") {
  return {std::move(name), GeomKind::LineString, std::move(pts), std::move(desc), {}};
}
inline KmlFeature polygon_feature(std::string name, XYList ring, std::string desc = "",
                                  std::vector<XYList> holes = {}) {
  if (!ring.empty() && !(ring.front() == ring.back())) ring.push_back(ring.front());
  for (XYList& hole : holes)
    if (!hole.empty() && !(hole.front() == hole.back())) hole.push_back(hole.front());
  return {std::move(name), GeomKind::Polygon, std::move(ring), std::move(desc), std::move(holes)};
}

// Ground samples on a regular grid of `n` x `n` over [lon0, lon1] x [lat0, lat1],
// rising to the north-east.
inline void add_samples(BuildRequest& r, double lon0, double lat0, double lon1, double lat1, int n = 8) {
  for (int i = 0; i < n * n; ++i) {
    const int ix = i % n, iy = i / n;
    r.lons.push_back(lon0 + (lon1 - lon0) * ix / (n - 1));
    r.lats.push_back(lat0 + (lat1 - lat0) * iy / (n - 1));
    r.alts.push_back(300.0 + 2.0 * iy + 0.5 * ix);
  }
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
  // Sites of whole-run tests are often laid out in EPSG:4326 (see plan_site).
  r.allow_non_metric_frame = true;
  return r;
}

// A small site in EPSG:4326, so frame coordinates are exact degree
// differences from the anchor (10, 5), the point of "Giếng nước".
//   0 "Lô A"        polygon 10 x 10           -> 100.00 m2, tag at (15, 10)
//   1 "Tuyến 1"     line of length 5          -> 5.0 m (starts at x = 10, a tie)
//   2 "Hở"          nearly closed line (gap 1) -> parcel 25.00 m2, "[Sửa lỗi hở] "
//   3 "Đúng 2"      line whose ends are 2.0 apart -> stays a line, 15.8 m
//   4 "Giếng nước"  point (the anchor: same x as line 1, lesser y)
//   5 "Nơ"          self-crossing bow tie     -> repaired, 50.00 m2
//   6 "LO A"        polygon cleaning to the same name as 0 -> 4.00 m2
inline std::vector<KmlFeature> plan_site() {
  return {
      polygon_feature("Lô A", {{20, 10}, {30, 10}, {30, 20}, {20, 20}}, "đất dốc"),
      line_feature("Tuyến 1", {{10, 10}, {13, 14}}),
      line_feature("Hở", {{40, 10}, {45, 10}, {45, 15}, {40, 15}, {40, 11}}, "ghi chú"),
      line_feature("Đúng 2", {{50, 10}, {55, 10}, {55, 15}, {50, 12}}),
      point_feature("Giếng nước", 10, 5),
      polygon_feature("Nơ", {{60, 10}, {70, 20}, {70, 10}, {60, 20}}),
      polygon_feature("LO A", {{20, 30}, {22, 30}, {22, 32}, {20, 32}}),
  };
}

// A site of `plots` plots in rows of six near 105.3 E, 20.8 N, each plot a
// ring of `vertices` corners (about 60 x 45 m), plus a survey mark, a road
// line and a nearly closed boundary line.
inline std::vector<KmlFeature> real_site(int plots, int vertices = 4) {
  std::vector<KmlFeature> out;
  const double lon0 = 105.30, lat0 = 20.80, dlon = 0.0007, dlat = 0.0005;
  out.push_back(point_feature("Mốc_00 cổng", lon0 - 0.0002, lat0 - 0.0002, "mốc gốc"));
  for (int i = 0; i < plots; ++i) {
    const double cx = lon0 + (i % 6) * dlon, cy = lat0 + (i / 6) * dlat;
    XYList ring;
    for (int k = 0; k < vertices; ++k) {
      const double a = 2.0 * M_PI * (k + 0.5) / vertices;
      const double wob = vertices > 4 ? 1.0 + 0.05 * std::sin(5.0 * a) : 1.0;
      ring.push_back({cx + 0.00028 * wob * std::cos(a) * (vertices > 4 ? 1.0 : 1.414),
                      cy + 0.0002 * wob * std::sin(a) * (vertices > 4 ? 1.0 : 1.414)});
    }
    out.push_back(polygon_feature("Lô " + std::to_string(i + 1), ring, i % 5 == 0 ? "đất dốc, trồng chè" : ""));
  }
  out.push_back(line_feature("Đường nội bộ", {{lon0 - 0.0003, lat0 - 0.0003}, {lon0 + 0.002, lat0 - 0.0003},
                                               {lon0 + 0.004, lat0 + 0.0004}}));
  out.push_back(line_feature("Ranh hở", {{lon0 + 0.0045, lat0}, {lon0 + 0.0050, lat0}, {lon0 + 0.0050, lat0 + 0.0004},
                                         {lon0 + 0.0045, lat0 + 0.0004}, {lon0 + 0.0045, lat0 + 0.00001}}));
  return out;
}

}  // namespace lw::test

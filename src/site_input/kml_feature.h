#pragma once
// One feature of the site: name, geometry in longitude/latitude degrees
// (heights dropped) and description. The geometry is kept as plain
// coordinates so that a feature can cross threads freely; GEOS geometries
// are made from it by whoever needs them, in their own context.
#include <string>
#include <vector>

#include "common/geometry_types.h"

namespace lw {

enum class GeomKind { Point, LineString, Polygon };

struct KmlFeature {
  std::string name = "Layer";
  GeomKind kind = GeomKind::Point;
  // A point: one entry. A line: its vertices. A polygon: the outer ring,
  // closed (first == last), at least 4 positions.
  XYList coords;
  std::string description;
  // A polygon's inner rings (a pond, a rock outcrop), in file order: each
  // closed, at least 4 positions, inside the outer ring and not overlapping
  // an earlier one. Empty for points and lines.
  std::vector<XYList> holes;

  // The GEOS type name: "Point", "LineString" or "Polygon".
  const char* type_name() const {
    switch (kind) {
      case GeomKind::Point: return "Point";
      case GeomKind::LineString: return "LineString";
      case GeomKind::Polygon: return "Polygon";
    }
    return "";
  }
};

}  // namespace lw

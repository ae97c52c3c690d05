#pragma once
// The records the adaptive terraces keep for one feature: one FloorRecord per
// level floor cut into a zone, one ZoneRecord per zone that holds samples.
// They make up the feature's `alldata` on its surface record and are read by
// the terrace report and the KML export.
#include <map>
#include <utility>
#include <vector>

#include "common/geometry_types.h"

namespace lw {

// One level floor (bench) of a zone.
struct FloorRecord {
  int floor_idx = 0;    // number in its zone, from 1
  double z = 0.0;       // floor height (the outer edge's contour height, without the display offset), m
  double length = 0.0;  // plan length of the outer edge pieces, m
  double h = 0.0;       // cut-slope height to the next floor; 0 when none was found, m
  double w = 0.0;       // cut-slope width to the next floor; 0 when none was found, m
  XY start_xy;          // first point of the first outer edge piece
  XY end_xy;            // last point of the last outer edge piece
  XYZList points_outer; // points of all outer edge pieces, piece after piece, z = drawing height
  XYZList points_inner; // points of all inner edge pieces, likewise
};

// One zone of the partition that holds samples.
struct ZoneRecord {
  double area = 0.0;                     // plan area of the zone (repaired and simplified), m²
  std::pair<double, double> z_range;     // (highest, lowest) sample height in the zone
  std::vector<FloorRecord> floors;       // in the order cut; may be empty
  double z_min = 0.0;                    // lowest sample height in the zone
  double z_max = 0.0;                    // highest sample height in the zone
};

// Zone index (position in the partition, from 0) -> its record, ascending.
// Zones without samples have no entry, so the keys may have gaps.
using ZoneRecordMap = std::map<int, ZoneRecord>;

}  // namespace lw

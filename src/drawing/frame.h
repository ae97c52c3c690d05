#pragma once
// The local metre frame of one build run: a pair of PROJ transformers
// between WGS 84 longitude/latitude and the run's EPSG system, made in a
// PROJ context of the run's own (network access off), both with
// longitude/easting as the first coordinate whatever the systems' own axis
// order, and the offsets that put the run's anchor at (0, 0).
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/geometry_types.h"

namespace lw {

class FrameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a coordinate system is meant to be used, as its definition gives
// it: a box in WGS 84 degrees (west may exceed east across the
// antimeridian) and the area's name.
struct AreaOfUse {
  double west = 0.0, south = 0.0, east = 0.0, north = 0.0;
  std::string name;
  // Whether (lon, lat) lies in the box, edges included.
  bool holds(double lon, double lat) const;
};

// Owns a PROJ context and the two transformers of one run. Not thread-safe:
// it serves the build thread of its own run only.
class Transformers {
 public:
  // `epsg` is the code as the user gave it; it is placed behind "EPSG:"
  // unchanged. Throws FrameError, in words the planner can act on, for a
  // code the coordinate-system database does not hold or one that names no
  // coordinate system, and with PROJ's message when either transformer
  // cannot be made otherwise.
  explicit Transformers(const std::string& epsg);
  ~Transformers();
  Transformers(const Transformers&) = delete;
  Transformers& operator=(const Transformers&) = delete;

  // WGS 84 (lon, lat) to the run's system (easting, northing).
  XY forward(double lon, double lat) const;
  // The run's system (easting, northing) to WGS 84 (lon, lat).
  XY inverse(double e, double n) const;

  const std::string& epsg() const { return epsg_; }
  // True when the run's system is projected and measures both plane axes in
  // metres.
  bool metric() const { return metric_; }
  // True for a geographic system (longitude and latitude in degrees).
  bool geographic() const { return geographic_; }
  // The unit of the first axis as the definition names it ("metre",
  // "degree", "US survey foot"), and the system's name ("WGS 84").
  const std::string& axis_unit() const { return axis_unit_; }
  const std::string& crs_name() const { return crs_name_; }
  // The run's system's area of use, when its definition gives one.
  const std::optional<AreaOfUse>& area_of_use() const { return area_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string epsg_;
  bool metric_ = false;
  bool geographic_ = false;
  std::string axis_unit_;
  std::string crs_name_;
  std::optional<AreaOfUse> area_;
};

// The run's frame: the transformers and the offsets dx = -E_a, dy = -N_a.
class LocalFrame {
 public:
  LocalFrame() = default;
  LocalFrame(std::shared_ptr<const Transformers> transformers, double anchor_lon, double anchor_lat);

  // (lon, lat) to the frame: the forward transform plus (dx, dy).
  XY tr(double lon, double lat) const;
  XY tr(const XY& lonlat) const { return tr(lonlat.x, lonlat.y); }
  // A frame point back to (lon, lat): the inverse transform of (x - dx, y - dy).
  XY to_geo(double x, double y) const;

  double dx() const { return dx_; }
  double dy() const { return dy_; }
  const Transformers& transformers() const { return *transformers_; }

 private:
  std::shared_ptr<const Transformers> transformers_;
  double dx_ = 0.0;
  double dy_ = 0.0;
};

// One vertex of the automatic corner mode: projected easting and northing
// (not yet shifted into the frame) and the vertex's longitude and latitude.
struct CornerEntry {
  double x_m = 0.0;
  double y_m = 0.0;
  double lon = 0.0;
  double lat = 0.0;
};

// The index of the entry the corner order takes: least x_m, then least y_m,
// then the first listed. -1 for an empty list.
std::ptrdiff_t corner_pick(const std::vector<CornerEntry>& entries);

}  // namespace lw

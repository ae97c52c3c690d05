#pragma once
// What the elevation readers give back: parallel lists of WGS 84 longitude,
// latitude (degrees) and height (metres), and whether the reading failed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lw {

// The most points one elevation input may give: a GeoTIFF's resampled grid
// or the records of an elevation text file. Every point costs the build a few
// hundred bytes more (triangulation, grids), so this keeps it within a few GB.
inline constexpr std::int64_t kMaxElevationPoints = 12'000'000;

// Writes one entry to the window's log pane.
using LogFn = std::function<void(const std::string&)>;

struct ElevationPoints {
  std::vector<double> lons;
  std::vector<double> lats;
  std::vector<double> alts;
  // Set when the reading stopped on a failure; the points read before it stay.
  bool failed = false;
  std::string error;
};

}  // namespace lw

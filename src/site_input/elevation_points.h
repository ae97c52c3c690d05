#pragma once
// What the elevation readers give back: parallel lists of WGS 84 longitude,
// latitude (degrees) and height (metres), and whether the reading failed.
#include <functional>
#include <string>
#include <vector>

namespace lw {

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

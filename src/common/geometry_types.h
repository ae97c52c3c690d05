/*
 * Plain coordinate pairs and triples compared exactly by value, so a NaN z makes a triple unequal
 * even to itself.
 */
#pragma once
#include <vector>

namespace lw {

struct XY {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const XY&, const XY&) = default;
};

struct XYZ {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  friend bool operator==(const XYZ&, const XYZ&) = default;
};

using XYList = std::vector<XY>;
using XYZList = std::vector<XYZ>;

}  // namespace lw

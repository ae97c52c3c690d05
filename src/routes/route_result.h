#pragma once
// One computed route: its name and its 3-D points in travel order.
#include <string>

#include "common/geometry_types.h"

namespace lw {

struct RouteResult {
  std::string name;
  XYZList path;
  friend bool operator==(const RouteResult&, const RouteResult&) = default;
};

}  // namespace lw

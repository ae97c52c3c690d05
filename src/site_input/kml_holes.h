#pragma once
// Which inner boundaries of a KML polygon can stand as holes of its plot.
#include <cstddef>
#include <optional>
#include <vector>

#include "common/geometry_types.h"
#include "common/geos.h"

namespace lw {

// A ring from a coordinates list, closed as a KML outer ring is (the first
// position appended when the last differs); nothing when fewer than 4
// positions remain once closed.
std::optional<XYList> closed_ring(XYList pts);

struct HoleCheck {
  // The inner rings kept, closed, in file order.
  std::vector<XYList> holes;
  // Those left out, by reason.
  std::size_t too_short = 0, crossing = 0, outside = 0, overlapping = 0;
  std::size_t left_out() const { return too_short + crossing + outside + overlapping; }
};

// Keeps the inner rings (coordinates as read, in file order) that can stand
// as holes of the polygon with the outer ring `shell` (closed): rings of at
// least 4 positions once closed that do not cross themselves, inside the
// outer ring and, when the outer ring is valid, not along its edge; none
// overlapping or sharing an edge with one kept before it (touching at a point
// is allowed). Pairs of rings are first sorted out by their boxes and by
// exact sidedness tests on their segments; only pairs those cannot tell
// apart are related by GEOS, so thousands of holes take well under a second
// also when their boxes overlap.
HoleCheck check_holes(const GeosContext& geos, const XYList& shell, std::vector<XYList> inner);

}  // namespace lw

#include "common/segment_index.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "common/geos.h"

namespace lw {
namespace {

// Wavy open lines and a ring, the kind of pieces contours give.
std::vector<XYList> wavy_lines() {
  std::vector<XYList> lines;
  for (int k = 0; k < 3; ++k) {
    XYList l;
    for (int i = 0; i <= 200; ++i) {
      const double x = 1.7 * i;
      l.push_back({x, 40.0 * k + 6.0 * std::sin(x / 13.0) + 0.3 * std::sin(x * 1.1)});
    }
    lines.push_back(l);
  }
  XYList ring;
  for (int i = 0; i <= 90; ++i) {
    const double a = 2.0 * 3.141592653589793 * i / 90.0;
    ring.push_back({150.0 + 25.0 * std::cos(a), 60.0 + 18.0 * std::sin(a)});
  }
  ring.back() = ring.front();
  lines.push_back(ring);
  return lines;
}

TEST(SegmentIndex, DistancesAreTheVeryNumbersGeosGives) {
  GeosContext geos;
  const std::vector<XYList> lines = wavy_lines();
  const SegmentIndex index(lines);
  std::vector<GEOSGeometry*> parts;
  for (const XYList& l : lines) parts.push_back(geos.line(l).release());
  GeomPtr all = geos.own(GEOSGeom_createCollection_r(geos.handle(), GEOS_MULTILINESTRING, parts.data(),
                                                     static_cast<unsigned>(parts.size())),
                         "collection");
  PreparedPtr prepared = geos.prepare(all.get());
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> ux(-60.0, 400.0), uy(-60.0, 160.0);
  for (int i = 0; i < 3000; ++i) {
    // Points inside the lines' box and far outside it.
    const XY p{ux(rng), uy(rng)};
    GeomPtr pt = geos.point(p.x, p.y);
    double expected = 0.0;
    ASSERT_TRUE(GEOSPreparedDistance_r(geos.handle(), prepared.get(), pt.get(), &expected));
    ASSERT_EQ(index.distance(p), expected) << p.x << " " << p.y;
    const XY q = index.nearest_point(p);
    EXPECT_NEAR(std::hypot(q.x - p.x, q.y - p.y), expected, 1e-9);
  }
  // Line to lines: the nearest pair of two lines that do not cross has a
  // vertex of one of them.
  XYList probe;
  for (int i = 0; i <= 40; ++i) probe.push_back({30.0 + 2.0 * i, 20.0 + 0.1 * i * i / 10.0});
  GeomPtr probe_line = geos.line(probe);
  double expected = 0.0;
  ASSERT_TRUE(GEOSPreparedDistance_r(geos.handle(), prepared.get(), probe_line.get(), &expected));
  const SegmentIndex probe_index({probe});
  double both = index.distance_from_vertices(probe);
  for (const XYList& l : lines) both = std::min(both, probe_index.distance_from_vertices(l));
  EXPECT_EQ(both, expected);
}

TEST(SegmentIndex, EmptyAndSinglePointLines) {
  const SegmentIndex none(std::vector<XYList>{});
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.distance({1, 2}), std::numeric_limits<double>::infinity());
  const SegmentIndex dot(std::vector<XYList>{{{3.0, 4.0}}});
  EXPECT_DOUBLE_EQ(dot.distance({0, 0}), 5.0);
  EXPECT_DOUBLE_EQ(dot.distance({3, 4}), 0.0);
}

}  // namespace
}  // namespace lw

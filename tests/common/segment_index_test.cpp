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

// The vertex search can end at the first vertex nearer than a given
// distance, and can start from a distance already found elsewhere.
TEST(SegmentIndex, VertexSearchEndsBelowAGivenDistance) {
  const std::vector<XYList> lines = wavy_lines();
  const SegmentIndex index(lines);
  XYList probe;
  for (int i = 0; i <= 40; ++i) probe.push_back({30.0 + 2.0 * i, 20.0 + 0.1 * i * i / 10.0});
  const double exact = index.distance_from_vertices(probe);
  ASSERT_GT(exact, 1.0);
  ASSERT_LT(exact, 30.0);
  // Beyond the stop: the exact distance.
  EXPECT_EQ(index.distance_from_vertices(probe, exact), exact);
  EXPECT_EQ(index.distance_from_vertices(probe, exact * 0.5), exact);
  // A stop above it: some distance below the stop, never below the exact one.
  for (double stop : {exact * 1.01, exact + 5.0, 1000.0}) {
    const double d = index.distance_from_vertices(probe, stop);
    EXPECT_LT(d, stop);
    EXPECT_GE(d, exact);
  }
  // A distance found elsewhere: the smaller of the two.
  EXPECT_EQ(index.distance_from_vertices(probe, 0.0, exact * 0.5), exact * 0.5);
  EXPECT_EQ(index.distance_from_vertices(probe, 0.0, exact * 2.0), exact);
  EXPECT_EQ(SegmentIndex(std::vector<XYList>{}).distance_from_vertices(probe, 0.0, 7.0), 7.0);
}

// Whether lines come nearer than a limit to the added ones is what GEOS's
// distance between them says, at the limit itself and where long segments
// cross with every vertex far from the other line.
TEST(SegmentGrid, ComesWithinAgreesWithGeosDistance) {
  GeosContext geos;
  const std::vector<XYList> lines = wavy_lines();
  SegmentGrid grid(-10.0, -10.0, 360.0, 110.0, 20.0);
  for (const XYList& l : lines) grid.add(l);
  std::vector<GEOSGeometry*> parts;
  for (const XYList& l : lines) parts.push_back(geos.line(l).release());
  GeomPtr all = geos.own(GEOSGeom_createCollection_r(geos.handle(), GEOS_MULTILINESTRING, parts.data(),
                                                     static_cast<unsigned>(parts.size())),
                         "collection");
  const double limit = 20.0;
  double ymin = std::numeric_limits<double>::infinity();
  for (const XY& p : lines.front()) ymin = std::min(ymin, p.y);
  std::vector<XYList> probes{
      {{-50.0, ymin - limit}, {400.0, ymin - limit}},                // 20 m below the first line's lowest vertex
      {{-50.0, ymin - limit + 1e-7}, {400.0, ymin - limit + 1e-7}},  // just nearer
      {{500.0, 500.0}, {520.0, 520.0}},                              // far from everything
      {{150.0, 60.0}},                                               // one point, the ring's centre
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> ux(-60.0, 400.0), uy(-60.0, 160.0), step(-6.0, 6.0);
  for (int i = 0; i < 300; ++i) {
    XYList l{{ux(rng), uy(rng)}};
    for (int k = 0; k < 5; ++k) l.push_back({l.back().x + step(rng), l.back().y + step(rng)});
    probes.push_back(l);
  }
  int near = 0;
  for (const XYList& probe : probes) {
    GeomPtr g = geos.line(probe.size() == 1 ? XYList{probe[0], probe[0]} : probe);
    double d = 0.0;
    ASSERT_TRUE(GEOSDistance_r(geos.handle(), g.get(), all.get(), &d));
    const bool expected = d < limit;
    near += expected ? 1 : 0;
    EXPECT_EQ(grid.comes_within({probe}, limit), expected) << probe.front().x << " " << probe.front().y << " " << d;
    EXPECT_EQ(grid.distance_below({probe}, limit) < limit, expected);
  }
  {
    GeomPtr g = geos.line(probes[0]);
    double d = 0.0;
    ASSERT_TRUE(GEOSDistance_r(geos.handle(), g.get(), all.get(), &d));
    ASSERT_NEAR(d, limit, 1e-9);  // the case at the limit is one
  }
  EXPECT_TRUE(grid.comes_within({probes[1]}, limit));
  EXPECT_FALSE(grid.comes_within({probes[2]}, limit));
  // Two long segments that cross, every vertex 100 m or more from the other.
  SegmentGrid one(0.0, -1.0, 300.0, 1.0, 20.0);
  one.add({{0.0, 0.0}, {300.0, 0.0}});
  EXPECT_TRUE(one.comes_within({{{150.0, -100.0}, {150.5, 100.0}}}, limit));
  EXPECT_FALSE(one.comes_within({{{150.0, 30.0}, {150.5, 100.0}}}, limit));
  EXPECT_GT(near, 50);
  EXPECT_LT(near, static_cast<int>(probes.size()) - 50);
}

// The owners of the added lines that come near: each line's own GEOS
// distance below the limit.
TEST(SegmentGrid, OwnersWithinAreTheLinesNearerThanTheLimit) {
  GeosContext geos;
  const std::vector<XYList> lines = wavy_lines();
  SegmentGrid grid(-10.0, -10.0, 360.0, 110.0, 4.0);
  std::vector<GeomPtr> each;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    grid.add(lines[k], static_cast<std::uint32_t>(k));
    each.push_back(geos.line(lines[k]));
  }
  EXPECT_TRUE(SegmentGrid(0, 0, 1, 1, 1).owners_within({{{0.5, 0.5}, {0.6, 0.6}}}, 10.0).empty());
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> ux(-20.0, 370.0), uy(-20.0, 120.0), step(-8.0, 8.0);
  std::size_t several = 0, none = 0;
  for (int i = 0; i < 400; ++i) {
    XYList probe{{ux(rng), uy(rng)}};
    for (int k = 0; k < 4; ++k) probe.push_back({probe.back().x + step(rng), probe.back().y + step(rng)});
    const double limit = 15.0;
    GeomPtr g = geos.line(probe);
    std::vector<std::uint32_t> expected;
    for (std::size_t k = 0; k < each.size(); ++k) {
      double d = 0.0;
      ASSERT_TRUE(GEOSDistance_r(geos.handle(), g.get(), each[k].get(), &d));
      if (d < limit) expected.push_back(static_cast<std::uint32_t>(k));
    }
    EXPECT_EQ(grid.owners_within({probe}, limit), expected);
    several += expected.size() > 1;
    none += expected.empty();
  }
  EXPECT_GT(several, 10u);
  EXPECT_GT(none, 10u);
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

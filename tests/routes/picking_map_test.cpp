// The site overlay's marks and the wheel zoom step of the picking map.
#include <cmath>

#include <gtest/gtest.h>

#include "routes/picking_map.h"

namespace lw {
namespace {

using K = OverlayMark::Kind;

// Marks follow the order of the parcels, each label after its outline, and the plot comes last. A
// parcel's outer ring precedes its hole while the plot's hole precedes its outer ring, so the
// comparison by index pins the drawing order.
TEST(SiteOverlayTest, MarksInOrderWithLabelsAboveOneHundredSquareMetres) {
  GeosContext geos;
  // 10 x 10 = 100 m² exactly: no label; 10 x 10.001: label at the centroid.
  GeomPtr exact = geos.polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  GeomPtr above = geos.polygon({{20, 0}, {30, 0}, {30, 10.001}, {20, 10.001}});
  // Outer ring 144 m², a hole of 64 m²: its own area 80 m², no label; the
  // outer ring and then the hole are drawn.
  GeomPtr holed = geos.polygon({{40, 0}, {52, 0}, {52, 12}, {40, 12}}, {{{42, 2}, {50, 2}, {50, 10}, {42, 10}}});
  GeomPtr line = geos.line({{0, 20}, {5, 25}, {9, 20}});
  GeomPtr point = geos.point(3, 4);
  // This triangle covers 1250 m², far over the label limit, yet yields neither outline nor label:
  // the multi-part geometries, the collection and the bare ring are passed over.
  GeomPtr multi = geos.from_wkt("MULTIPOLYGON (((0 0, 50 0, 50 50, 0 0)))");
  GeomPtr mline = geos.from_wkt("MULTILINESTRING ((0 0, 1 1))");
  GeomPtr mpoint = geos.from_wkt("MULTIPOINT ((0 0))");
  GeomPtr coll = geos.from_wkt("GEOMETRYCOLLECTION (POINT (0 0))");
  GeomPtr ring = geos.from_wkt("LINEARRING (0 0, 1 0, 1 1, 0 0)");
  GeomPtr empty = geos.from_wkt("POLYGON EMPTY");
  // The plot has a pond: drawn in red before the outer edge.
  GeomPtr plot = geos.polygon({{-1, -1}, {60, -1}, {60, 30}}, {{{40, 5}, {45, 5}, {45, 8}}});

  // The list holds plain pointers, so the owners declared above have to stay alive until the marks
  // are made.
  const std::vector<NamedGeometry> parcels = {
      {"Lô A", exact.get()},     {"Lô Đồi mới", above.get()}, {"Lỗ", holed.get()},   {"Đường", line.get()},
      {"Multi", multi.get()},    {"ML", mline.get()},         {"MP", mpoint.get()},  {"GC", coll.get()},
      {"Ring", ring.get()},      {"Giếng", point.get()},      {"Rỗng", empty.get()}, {"", above.get()},
  };
  const auto marks = site_overlay_marks(parcels, plot.get(), geos);
  // The empty polygon still yields an outline, one without points, so code that draws the marks
  // must accept an empty point list. An empty name does not suppress the label: the last parcel
  // gets one with blank text. Rings come back closed, four corners making five points.
  const std::vector<OverlayMark> want = {
      {K::parcel_outline, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, ""},
      {K::parcel_outline, {{20, 0}, {30, 0}, {30, 10.001}, {20, 10.001}, {20, 0}}, ""},
      {K::parcel_label, {{25, 5.0005}}, "Lô Đồi mới"},
      {K::parcel_outline, {{40, 0}, {52, 0}, {52, 12}, {40, 12}, {40, 0}}, ""},
      {K::parcel_outline, {{42, 2}, {50, 2}, {50, 10}, {42, 10}, {42, 2}}, ""},
      {K::parcel_line, {{0, 20}, {5, 25}, {9, 20}}, ""},
      {K::parcel_point, {{3, 4}}, ""},
      {K::parcel_outline, {}, ""},
      {K::parcel_outline, {{20, 0}, {30, 0}, {30, 10.001}, {20, 10.001}, {20, 0}}, ""},
      {K::parcel_label, {{25, 5.0005}}, ""},
      {K::plot_outline, {{40, 5}, {45, 5}, {45, 8}, {40, 5}}, ""},
      {K::plot_outline, {{-1, -1}, {60, -1}, {60, 30}, {-1, -1}}, ""},
  };
  ASSERT_EQ(marks.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(marks[k].kind, want[k].kind);
    EXPECT_EQ(marks[k].text, want[k].text);
    // The check is fatal because the loop below indexes both lists up to the length of the
    // expected one.
    ASSERT_EQ(marks[k].pts.size(), want[k].pts.size());
    for (std::size_t i = 0; i < want[k].pts.size(); ++i) {
      EXPECT_NEAR(marks[k].pts[i].x, want[k].pts[i].x, 1e-9);
      EXPECT_NEAR(marks[k].pts[i].y, want[k].pts[i].y, 1e-9);
    }
  }
}

// With no parcels only the plot's ring is left, whose three corners give four points once closed.
// A null parcel geometry is an error and is not skipped.
TEST(SiteOverlayTest, EmptyListDrawsThePlotOutlineOnlyAndAMissingGeometryFails) {
  GeosContext geos;
  GeomPtr plot = geos.polygon({{0, 0}, {4, 0}, {4, 3}});
  const auto marks = site_overlay_marks({}, plot.get(), geos);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].kind, K::plot_outline);
  EXPECT_EQ(marks[0].pts.size(), 4u);
  EXPECT_THROW(site_overlay_marks({{"x", nullptr}}, plot.get(), geos), std::invalid_argument);
}

TEST(WheelZoomTest, StepsAboutThePointer) {
  struct Case {
    const char* name;
    AxisLimits x;
    double pointer;
    WheelDirection dir;
    AxisLimits want;
  };
  // One step scales the width by 1.2 about the pointer. Up from 0..300 leaves 250; the pointer at
  // 120 sits at 0.4 of the width, so the first limit becomes 120 - 0.4 * 250 = 20. The reversed
  // axis has width -10, which becomes -8.33 and keeps its sign.
  const std::vector<Case> cases = {
      {"up about 120", {0, 300}, 120, WheelDirection::up, {20, 270}},
      {"down about 120", {0, 300}, 120, WheelDirection::down, {-24, 336}},
      {"pointer on the first limit", {0, 300}, 0, WheelDirection::up, {0, 250}},
      {"reversed axis", {10, 0}, 4, WheelDirection::up, {9, 2.0 / 3.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = wheel_zoom_step({c.x, c.x}, c.dir, c.pointer, c.pointer, 1e9);
    ASSERT_TRUE(v.has_value());
    EXPECT_NEAR(v->x.first, c.want.first, 1e-9);
    EXPECT_NEAR(v->x.second, c.want.second, 1e-9);
    EXPECT_EQ(v->y, v->x);
    // The pointer keeps its relative place.
    EXPECT_NEAR((c.pointer - v->x.first) / (v->x.second - v->x.first),
                (c.pointer - c.x.first) / (c.x.second - c.x.first), 1e-12);
  }
}

TEST(WheelZoomTest, CompoundingRoundTripAndLimits) {
  ViewLimits v{{0, 300}, {-50, 50}};
  // Four steps in divide both widths by 1.2 to the fourth, 2.0736, and four steps out about the
  // same pointer undo them.
  for (int k = 0; k < 4; ++k) v = *wheel_zoom_step(v, WheelDirection::up, 120, 10, 1e9);
  EXPECT_NEAR(v.x.second - v.x.first, 300 / 2.0736, 1e-9);
  EXPECT_NEAR(v.y.second - v.y.first, 100 / 2.0736, 1e-9);
  for (int k = 0; k < 4; ++k) v = *wheel_zoom_step(v, WheelDirection::down, 120, 10, 1e9);
  EXPECT_NEAR(v.x.first, 0, 1e-9);
  EXPECT_NEAR(v.x.second, 300, 1e-9);
  EXPECT_NEAR(v.y.first, -50, 1e-9);

  const ViewLimits base{{0, 300}, {0, 300}};
  EXPECT_FALSE(wheel_zoom_step(base, WheelDirection::none, 120, 120, 1e9));
  EXPECT_FALSE(wheel_zoom_step(base, WheelDirection::up, std::nan(""), 120, 1e9));
  // An x axis of zero width refuses the whole step, although the y axis could be zoomed.
  EXPECT_FALSE(wheel_zoom_step({{5, 5}, {0, 1}}, WheelDirection::down, 5, 0.5, 1e9));
  // Never narrower than 1 mm, never wider than the limit given.
  EXPECT_FALSE(wheel_zoom_step({{0, 0.0011}, {0, 300}}, WheelDirection::up, 0, 0, 1e9));
  // 0.0013 / 1.2 is about 0.00108 and stays above 1 mm, while 0.0011 / 1.2 is about 0.00092 and
  // does not.
  EXPECT_TRUE(wheel_zoom_step({{0, 0.0013}, {0, 300}}, WheelDirection::up, 0, 0, 1e9));
  // One step out widens 300 to 360, which a limit of 359 refuses and one of 360.5 allows.
  EXPECT_FALSE(wheel_zoom_step(base, WheelDirection::down, 0, 0, 359.0));
  EXPECT_TRUE(wheel_zoom_step(base, WheelDirection::down, 0, 0, 360.5));

  TerrainGrid g;
  g.step = 2.0;
  g.nx = 51;
  g.ny = 11;
  // The longer side spans 50 steps of 2 m, or 100 m, and the limit is a thousand times that. A
  // single node spans nothing but still gets 1000.
  EXPECT_DOUBLE_EQ(max_view_extent(g), 100000.0);
  g.nx = g.ny = 1;
  EXPECT_DOUBLE_EQ(max_view_extent(g), 1000.0);
}

}  // namespace
}  // namespace lw

#include "drawing/ridge_zones.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "common/message_queue.h"
#include "drawing/plane_contours.h"
#include "support/grid_fixtures.h"

namespace lw {
namespace {

TerrainGrid make_grid(double x0, double y0, int nx, int ny, double step, const std::function<double(double, double)>& f) {
  return test::make_terrain_grid(x0, y0, nx, ny, step, f);
}

struct Partition {
  GeosContext geos;
  dxf::Document doc;
  std::vector<std::pair<std::string, std::string>> msgs;
  std::vector<GeomPtr> zones;

  void run(const TerrainGrid& grid, const XYList& plot, double z_max, double z_min, double step = 1.0) {
    ContourTracer engine(grid);
    ZonePartitionScope scope{geos, engine, doc.modelspace(),
                             [this](const std::string& k, const std::string& t) { msgs.emplace_back(k, t); }, "Lô X",
                             "Lô_X"};
    GeomPtr poly = geos.polygon(plot);
    zones = generate_sub_plots_by_branchnew(scope, poly.get(), z_max, z_min, step);
  }
  bool has(const std::string& text) const {
    for (const auto& m : msgs)
      if (m.second == text) return true;
    return false;
  }
};

const XYList kSquare400{{0, 0}, {400, 0}, {400, 400}, {0, 400}};

TEST(RidgeZones, OnePeakIsSplitAlongTheLongAxisOfItsWidestRing) {
  // A gentle elliptic hill, long along x: its rings lie more than 20 m apart
  // from level to level, so each ring is a branch of its own and the longest
  // branch is the widest ring that the plot holds whole: a peak.
  auto grid = make_grid(0, 0, 201, 201, 2.0, [](double x, double y) {
    const double r = std::hypot((x - 200.0) / 2.0, y - 200.0);
    return 100.5 - r / 25.0;
  });
  Partition p;
  p.run(grid, kSquare400, 100.0, 90.0);
  EXPECT_TRUE(p.has("Lô X --> Đang phân tích cấu trúc đỉnh phức tạp cho lô 0..."));
  EXPECT_TRUE(p.has("  Lô X  + Đã xác định trục cắt từ một đỉnh duy nhất."));
  ASSERT_GE(p.zones.size(), 2u);
  // The first two zones are the halves of the ring's band, one on each side
  // of the axis y = 200, of nearly equal area.
  const XY c0 = p.geos.centroid(p.zones[0].get()), c1 = p.geos.centroid(p.zones[1].get());
  EXPECT_LT((c0.y - 200.0) * (c1.y - 200.0), 0.0);
  EXPECT_NEAR(c0.x, 200.0, 1.0);
  EXPECT_NEAR(p.geos.area(p.zones[0].get()), p.geos.area(p.zones[1].get()), 0.02 * p.geos.area(p.zones[0].get()));
}

TEST(RidgeZones, PlainSlopeGivesOneBandPerBranchInCreationOrder) {
  // z = 100 - y / 25: one horizontal contour per metre, 25 m apart, all of
  // equal length; each starts a branch, the sort keeps them top first.
  auto grid = make_grid(0, 0, 101, 51, 2.0, [](double, double y) { return 100.0 - y / 25.0; });
  Partition p;
  const XYList plot{{0, 0}, {200, 0}, {200, 100}, {0, 100}};
  p.run(grid, plot, 100.0, 96.0);
  // Levels 100 (on the edge: nothing inside), 99, 98, 97 -> y = 25, 50, 75.
  ASSERT_EQ(p.zones.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const XY c = p.geos.centroid(p.zones[k].get());
    EXPECT_NEAR(c.y, 25.0 * (k + 1), 1e-6) << k;
    EXPECT_NEAR(p.geos.area(p.zones[k].get()), 20.0 * 200.0, 1e-6) << k;
  }
  // Outlines: one layer per zone at z_max + 20, colours 1, 2, 3.
  const auto& msp = p.doc.modelspace();
  ASSERT_EQ(msp.entity_count(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& r = msp.records()[k];
    EXPECT_EQ(p.doc.entity_layer_names()[r.layer], "3D-SUB_PLOT_Lô_X_0" + std::to_string(k));
    EXPECT_EQ(r.color, static_cast<int>(k) + 1);
    EXPECT_EQ(msp.coords(r)[2], 120.0);
    EXPECT_EQ(r.flags & 1, 0);
  }
  EXPECT_TRUE(p.has("--- Bat dau hau kiem va ve CAD cho 3 phan khu thuộc Lô X ---"));
}

TEST(RidgeZones, FlatPlotOrEmptySweepGivesNoZone) {
  auto grid = make_grid(0, 0, 51, 51, 2.0, [](double, double) { return 50.0; });
  Partition p;
  p.run(grid, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 60.0, 40.0);
  EXPECT_TRUE(p.zones.empty());
  EXPECT_TRUE(p.has("--- Bat dau hau kiem va ve CAD cho 0 phan khu thuộc Lô X ---"));
  Partition q;
  q.run(grid, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 40.0, 40.0);
  EXPECT_TRUE(q.zones.empty());
  // A sweep that would never end is refused.
  Partition r;
  EXPECT_THROW(r.run(grid, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 1e12, 0.0), TerrainError);
  EXPECT_THROW(r.run(grid, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 60.0, 40.0, 0.0), TerrainError);
}

TEST(RidgeZones, SpineThroughSeveralRingsAndAxisOfOne) {
  GeosContext geos;
  GeomPtr a = geos.line({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});        // centre (5, 5)
  GeomPtr b = geos.line({{40, 20}, {50, 20}, {50, 30}, {40, 30}, {40, 20}});  // centre (45, 25)
  GeomPtr spine = peak_cut_line(geos, {b.get(), a.get()});
  // Sorted by x, extended by 5 spans at both ends.
  const XYList pts = geos.coords(spine.get());
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_NEAR(pts[0].x, 5 - 5 * 40.0, 1e-9);
  EXPECT_NEAR(pts[0].y, 5 - 5 * 20.0, 1e-9);
  EXPECT_NEAR(pts[1].x, 5.0, 1e-9);
  EXPECT_NEAR(pts[2].x, 45.0, 1e-9);
  EXPECT_NEAR(pts[3].y, 25 + 5 * 20.0, 1e-9);
  // Centres closer than 0.1 in x and y: extended along x by 5 m.
  GeomPtr c = geos.line({{0.05, 0}, {10.05, 0}, {10.05, 10}, {0.05, 10}, {0.05, 0}});
  const XYList near = geos.coords(peak_cut_line(geos, {a.get(), c.get()}).get());
  EXPECT_NEAR(near.front().x, 5.0 - 5.0, 1e-9);
  EXPECT_NEAR(near.front().y, 5.0, 1e-9);
  EXPECT_NEAR(near.back().x, 5.05 + 5.0, 1e-9);
  // One ring 40 x 10 turned by 30 degrees: the axis runs along its length,
  // carried 20 axis lengths beyond each end.
  const double ct = std::cos(std::numbers::pi / 6), st = std::sin(std::numbers::pi / 6);
  XYList ring;
  for (const XY& p : XYList{{-20, -5}, {20, -5}, {20, 5}, {-20, 5}, {-20, -5}})
    ring.push_back({p.x * ct - p.y * st, p.x * st + p.y * ct});
  GeomPtr r = geos.line(ring);
  const XYList axis = geos.coords(peak_cut_line(geos, {r.get()}).get());
  ASSERT_EQ(axis.size(), 2u);
  const double len = std::hypot(axis[1].x - axis[0].x, axis[1].y - axis[0].y);
  EXPECT_NEAR(len, 41.0 * 40.0, 1e-6);
  EXPECT_NEAR(std::abs((axis[1].y - axis[0].y) / (axis[1].x - axis[0].x)), std::tan(std::numbers::pi / 6), 1e-9);
  EXPECT_EQ(peak_cut_line(geos, {}), nullptr);
}

// A branch's band, built strip by strip, covers what one buffer of the whole
// multi-line covers: crowded contour rings (one merged area), strips too far
// apart to meet (a multi-polygon) and rings 25 m apart (holes between them).
TEST(RidgeZones, BandOfABranchEqualsOneBufferOfItsLines) {
  GeosContext geos;
  const GEOSContextHandle_t h = geos.handle();
  auto ring = [](double cx, double cy, double r, double turn) {
    XYList pts;
    for (int k = 0; k <= 40; ++k) {
      const double a = turn + 2.0 * std::numbers::pi * (k % 40) / 40.0;
      const double rr = r * (1.0 + 0.15 * std::sin(3.0 * a));
      pts.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    return pts;
  };
  struct Case {
    const char* what;
    std::vector<XYList> lines;
  };
  std::vector<Case> cases{{"crowded rings", {}}, {"far apart", {}}, {"holes", {}}};
  for (int k = 1; k <= 40; ++k) cases[0].lines.push_back(ring(0, 0, 3.0 * k, 0.1 * k));
  cases[1].lines = {{{0, 0}, {100, 0}, {100, 50}}, {{0, 200}, {150, 230}}, {{300, 0}, {310, 80}, {400, 90}}};
  for (int k = 1; k <= 6; ++k) cases[2].lines.push_back(ring(0, 0, 25.0 * k, 0.0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GEOSGeometry*> ls;
    for (const XYList& l : c.lines) ls.push_back(geos.line(l).release());
    GeomPtr multi = geos.own(
        GEOSGeom_createCollection_r(h, GEOS_MULTILINESTRING, ls.data(), static_cast<unsigned>(ls.size())), "multi");
    GeomPtr band = branch_band(geos, multi.get());
    GeomPtr whole = geos.buffer_flat_mitre(multi.get(), kBandHalfWidth, 5.0, 16);
    GeomPtr diff = geos.own(GEOSSymDifference_r(h, band.get(), whole.get()), "difference");
    EXPECT_LT(geos.area(diff.get()), 1e-6);
    double far = 0.0;
    ASSERT_TRUE(GEOSHausdorffDistance_r(h, band.get(), whole.get(), &far));
    EXPECT_LT(far, 1e-6);
    EXPECT_EQ(geos.type_id(band.get()), geos.type_id(whole.get()));
    if (geos.type_id(whole.get()) == GEOS_POLYGON)
      EXPECT_EQ(GEOSGetNumInteriorRings_r(h, band.get()), GEOSGetNumInteriorRings_r(h, whole.get()));
  }
  // A single line is buffered as it is.
  GeomPtr one = geos.line({{0, 0}, {50, 0}, {50, 40}});
  GeomPtr band = branch_band(geos, one.get());
  GeomPtr whole = geos.buffer_flat_mitre(one.get(), kBandHalfWidth, 5.0, 16);
  EXPECT_EQ(GEOSEqualsExact_r(h, band.get(), whole.get(), 0.0), 1);
}

TEST(RidgeZones, MinimumAreaRectangleOfATurnedShape) {
  GeosContext geos;
  // A 30 x 6 rectangle turned by 20 degrees with a point inside: the smallest
  // rectangle is the shape itself (area 180), which the bounding box is not.
  const double ct = std::cos(0.349), st = std::sin(0.349);
  XYList pts;
  for (const XY& p : XYList{{0, 0}, {30, 0}, {30, 6}, {0, 6}}) pts.push_back({p.x * ct - p.y * st, p.x * st + p.y * ct});
  GeomPtr g = geos.polygon(pts);
  GeomPtr rect = minimum_area_rectangle(geos, g.get());
  EXPECT_NEAR(geos.area(rect.get()), 180.0, 1e-6);
  EXPECT_EQ(geos.exterior(rect.get()).size(), 5u);
}

TEST(RidgeZones, SplitKeepsTheFacesInsideTheZone) {
  GeosContext geos;
  GeomPtr zone = geos.polygon({{0, 0}, {100, 0}, {100, 50}, {0, 50}}, {{{40, 20}, {60, 20}, {60, 30}, {40, 30}}});
  GeomPtr line = geos.line({{50, -100}, {50, 200}});
  auto parts = split_by_line(geos, zone.get(), line.get());
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_NEAR(geos.area(parts[0].get()) + geos.area(parts[1].get()), 5000.0 - 200.0, 1e-9);
  GeomPtr pt = geos.point(1, 1);
  EXPECT_THROW(split_by_line(geos, pt.get(), line.get()), GeosError);
}

TEST(RidgeZones, SmallPiecesJoinTheirLongestContactOrStayAboveTheLoneLimit) {
  GeosContext geos;
  std::vector<GeomPtr> pieces;
  pieces.push_back(geos.polygon({{0, 0}, {40, 0}, {40, 40}, {0, 40}}));        // 1600: final
  pieces.push_back(geos.polygon({{40, 0}, {50, 0}, {50, 20}, {40, 20}}));      // 200: touches 0 along 20 m
  pieces.push_back(geos.polygon({{500, 0}, {525, 0}, {525, 20}, {500, 20}}));  // exactly 500: final
  pieces.push_back(geos.polygon({{1000, 0}, {1010, 0}, {1010, 15.01}, {1000, 15.01}}));  // 150.1 alone: kept
  pieces.push_back(geos.polygon({{2000, 0}, {2010, 0}, {2010, 15}, {2000, 15}}));        // 150 alone: dropped
  pieces.push_back(geos.polygon({{501, -21}, {525, -21}, {525, -1}, {501, -1}}));        // 480, 1 m from 500
  pieces.push_back(geos.polygon({{1010.5, 0}, {1020, 0}, {1020, 10}, {1010.5, 10}}));   // 95 next to 150.1
  auto out = merge_small_pieces(geos, std::move(pieces));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NEAR(geos.area(out[0].get()), 1800.0, 0.5);
  EXPECT_EQ(geos.type_name(out[0].get()), "Polygon");
  // The piece 1 m away joins as a second polygon of the same zone.
  EXPECT_EQ(geos.type_name(out[1].get()), "MultiPolygon");
  EXPECT_NEAR(geos.area(out[1].get()), 980.0, 0.5);
  // The lone piece above 150 stays at the end and takes in the later small one.
  EXPECT_NEAR(geos.area(out[2].get()), 150.1 + 95.0, 0.5);
}

TEST(RidgeZones, OutlinesDrawOuterRingsOnlyOnTheZoneLayer) {
  EXPECT_EQ(sub_plot_layer("A", 7), "3D-SUB_PLOT_A_07");
  EXPECT_EQ(sub_plot_layer("A", 100), "3D-SUB_PLOT_A_100");
  GeosContext geos;
  dxf::Document doc;
  GeomPtr holed = geos.polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{{2, 2}, {4, 2}, {4, 4}, {2, 4}}});
  GeomPtr multi = geos.from_wkt("MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))");
  GeomPtr line = geos.line({{0, 0}, {1, 1}});
  draw_poly_3d(geos, holed.get(), doc.modelspace(), "L", 1, 7.5);
  draw_poly_3d(geos, multi.get(), doc.modelspace(), "L", 1, 7.5);
  draw_poly_3d(geos, line.get(), doc.modelspace(), "L", 1, 7.5);
  const auto& msp = doc.modelspace();
  ASSERT_EQ(msp.entity_count(), 3u);
  EXPECT_EQ(msp.records()[0].count, 5u);  // closing vertex repeated, not flagged closed
  EXPECT_EQ(msp.records()[0].flags & 1, 0);
  EXPECT_FALSE(doc.has_layer("L"));
}

}  // namespace
}  // namespace lw

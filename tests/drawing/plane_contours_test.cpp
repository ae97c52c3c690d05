#include "drawing/plane_contours.h"

#include <cmath>

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(GetZOnPlane, HeightOnThePlaneThroughThreePoints) {
  const XYZ a{0, 0, 1}, b{1, 0, 3}, c{0, 1, 4};  // z = 2x + 3y + 1
  for (const auto& tri : {std::array{a, b, c}, std::array{c, a, b}, std::array{b, a, c}}) {
    EXPECT_DOUBLE_EQ(get_z_on_plane(2, 2, tri), 11.0);
    EXPECT_DOUBLE_EQ(get_z_on_plane(-5, 0, tri), -9.0);
  }
  // Vertical planes, points on one line and equal points: the first point's height.
  const std::array<XYZ, 3> vertical{XYZ{0, 0, 0}, XYZ{1, 0, 0}, XYZ{0, 0, 5}};
  const std::array<XYZ, 3> collinear{XYZ{0, 0, 7}, XYZ{1, 1, 8}, XYZ{2, 2, 9}};
  const std::array<XYZ, 3> same{XYZ{3, 3, 2}, XYZ{3, 3, 2}, XYZ{3, 3, 2}};
  EXPECT_EQ(get_z_on_plane(12, -4, vertical), 0.0);
  EXPECT_EQ(get_z_on_plane(0.5, 9, collinear), 7.0);
  EXPECT_EQ(get_z_on_plane(1, 1, same), 2.0);
}

class ContourSegments : public ::testing::Test {
 protected:
  void SetUp() override {
    grid.x0 = grid.y0 = 0.0;
    grid.step = 2.0;
    grid.nx = grid.ny = 51;  // 0 .. 100
    grid.z.resize(grid.size());
    for (int j = 0; j < grid.ny; ++j)
      for (int i = 0; i < grid.nx; ++i) grid.at(i, j) = grid.x(i);  // z = x: level z is the line x = z
  }
  std::vector<GeomPtr> cut(double z, const XYList& ring, std::string_view mode = "snap") {
    ContourTracer engine(grid);
    GeomPtr poly = geos.polygon(ring);
    return get_all_contour_segments(geos, engine, z, poly.get(), mode);
  }
  TerrainGrid grid;
  GeosContext geos;
};

TEST_F(ContourSegments, CutsToTheAreaAndKeepsPiecesLongerThanTenMetres) {
  const XYList square{{10, 10}, {90, 10}, {90, 90}, {10, 90}};
  auto snap = cut(41.0, square);
  ASSERT_EQ(snap.size(), 1u);
  EXPECT_NEAR(geos.length(snap[0].get()), 80.0, 1e-9);
  auto offset = cut(41.0, square, "offset");
  ASSERT_EQ(offset.size(), 1u);
  EXPECT_NEAR(geos.length(offset[0].get()), 79.0, 1e-9);
  EXPECT_EQ(geos.type_name(offset[0].get()), "LineString");
  // Any mode text other than "offset" cuts with the area unchanged.
  EXPECT_NEAR(geos.length(cut(41.0, square, "")[0].get()), 80.0, 1e-9);
  // Levels outside the grid's heights.
  EXPECT_TRUE(cut(-1.0, square).empty());
  EXPECT_TRUE(cut(100.0, square).empty());
  // Exactly 10.0 m inside is left out, 10.01 m kept.
  EXPECT_TRUE(cut(41.0, {{30, 20}, {50, 20}, {50, 30}, {30, 30}}).empty());
  EXPECT_EQ(cut(41.0, {{30, 20}, {50, 20}, {50, 30.01}, {30, 30.01}}).size(), 1u);
  // A line that only touches the area's border gives nothing.
  EXPECT_TRUE(cut(41.0, {{20, 20}, {41, 30}, {20, 40}}).empty());
}

TEST_F(ContourSegments, EachPartOfAManyPartCutIsJudgedAlone) {
  // A comb with two teeth along x: the line x = 41 leaves and re-enters.
  const XYList comb{{20, 0}, {60, 0}, {60, 30}, {30, 30}, {30, 40}, {60, 40}, {60, 50.01},
                    {20, 50.01}, {20, 0}};
  auto parts = cut(41.0, comb);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_NEAR(geos.length(parts[0].get()) + geos.length(parts[1].get()), 30.0 + 10.01, 1e-9);
  // Shorten the upper arm to exactly 10 m: only the lower piece stays.
  const XYList comb10{{20, 0}, {60, 0}, {60, 30}, {30, 30}, {30, 40}, {60, 40}, {60, 50}, {20, 50}, {20, 0}};
  auto kept = cut(41.0, comb10);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NEAR(geos.length(kept[0].get()), 30.0, 1e-9);
}

TEST_F(ContourSegments, NarrowAreaVanishesOnlyInOffsetMode) {
  const XYList strip{{40.5, 10}, {41.4, 10}, {41.4, 90}, {40.5, 90}};
  EXPECT_TRUE(cut(41.0, strip, "offset").empty());
  EXPECT_EQ(cut(41.0, strip).size(), 1u);
}

TEST_F(ContourSegments, ClosedContourInsideComesBackClosed) {
  for (int j = 0; j < grid.ny; ++j)
    for (int i = 0; i < grid.nx; ++i) grid.at(i, j) = 100.0 - std::hypot(grid.x(i) - 50, grid.y(j) - 50);
  auto rings = cut(80.0, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  ASSERT_EQ(rings.size(), 1u);
  const XYList pts = geos.coords(rings[0].get());
  EXPECT_EQ(pts.front(), pts.back());
  EXPECT_NEAR(geos.length(rings[0].get()), 2 * M_PI * 20.0, 1.0);
}

}  // namespace
}  // namespace lw

#include "drawing/frame.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(FrameTest, AnchorIsOriginAndToGeoUndoesTr) {
  auto t = std::make_shared<const Transformers>("3405");
  EXPECT_TRUE(t->metric());
  const double alon = 105.81, alat = 21.02;
  LocalFrame f(t, alon, alat);
  XY o = f.tr(alon, alat);
  EXPECT_EQ(o.x, 0.0);
  EXPECT_EQ(o.y, 0.0);
  XY back = f.to_geo(0.0, 0.0);
  EXPECT_NEAR(back.x, alon, 1e-7);
  EXPECT_NEAR(back.y, alat, 1e-7);

  // Easting first: a point east of the anchor has a positive x of roughly
  // 104 m per 0.001 degree at this latitude, north gives positive y.
  XY p = f.tr(alon + 0.001, alat + 0.001);
  EXPECT_NEAR(p.x, 104.0, 2.0);
  EXPECT_NEAR(p.y, 110.7, 2.0);
  XY g = f.to_geo(p.x, p.y);
  EXPECT_NEAR(g.x, alon + 0.001, 1e-7);
  EXPECT_NEAR(g.y, alat + 0.001, 1e-7);
}

TEST(FrameTest, Wgs84FrameIsInDegreesLongitudeFirst) {
  auto t = std::make_shared<const Transformers>("4326");
  EXPECT_FALSE(t->metric());
  LocalFrame f(t, 105.5, 21.25);
  XY p = f.tr(105.75, 21.0);
  EXPECT_NEAR(p.x, 0.25, 1e-12);
  EXPECT_NEAR(p.y, -0.25, 1e-12);
  XY g = f.to_geo(0.25, -0.25);
  EXPECT_NEAR(g.x, 105.75, 1e-12);
  EXPECT_NEAR(g.y, 21.0, 1e-12);
}

TEST(FrameTest, CodesThatAreNoCodesFail) {
  for (const char* code : {"EPSG:3405", "999999", "abc"}) {
    EXPECT_THROW(Transformers t(code), FrameError) << code;
  }
}

TEST(FrameTest, PointsTheSystemCannotHoldAreRefused) {
  // A latitude beyond the pole comes back from PROJ as infinite values.
  auto t = std::make_shared<const Transformers>("3405");
  try {
    t->forward(105.0, 95.0);
    FAIL() << "an infinite projection was let through";
  } catch (const FrameError& e) {
    EXPECT_NE(std::string(e.what()).find("không phù hợp"), std::string::npos);
  }
}

TEST(FrameTest, CornerOrderTakesLeastXThenLeastYThenFirstListed) {
  EXPECT_EQ(corner_pick({}), -1);
  // Same easting: the lesser northing wins.
  EXPECT_EQ(corner_pick({{100.0, 50.0, 1, 1}, {100.0, 20.0, 2, 2}, {150.0, 5.0, 3, 3}}), 1);
  // Identical entries (a ring's first and closing vertex): the first listed.
  EXPECT_EQ(corner_pick({{5.0, 5.0, 1, 1}, {3.0, 4.0, 2, 2}, {9.0, 0.0, 3, 3}, {3.0, 4.0, 4, 4}}), 1);
  // A lesser northing never beats a lesser easting.
  EXPECT_EQ(corner_pick({{2.0, 9.0, 1, 1}, {2.5, -9.0, 2, 2}}), 0);
}

}  // namespace
}  // namespace lw

#include "drawing/road_smoothing.h"

#include <limits>

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(SmoothFunc, CentredWindowCutAtTheEnds) {
  EXPECT_EQ(smooth_func({1, 2, 3}, 9), (std::vector<double>{2.0, 2.0, 2.0}));
  EXPECT_EQ(smooth_func({5}, 9), (std::vector<double>{5.0}));
  EXPECT_TRUE(smooth_func({}, 9).empty());
  const auto got = smooth_func({0, 0, 0, 0, 9, 0, 0, 0, 0}, 9);
  const std::vector<double> want = {1.8, 1.5, 9.0 / 7, 1.125, 1.0, 1.125, 9.0 / 7, 1.5, 1.8};
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << i;
  // Weight 3 averages neighbours only.
  EXPECT_EQ(smooth_func({0, 3, 0, 3}, 3), (std::vector<double>{1.5, 1.0, 2.0, 1.5}));
}

TEST(FinalSmooth3d, ShortLinesStayAndLongerOnesAreAveraged) {
  XYZList twelve, thirteen;
  for (int i = 0; i < 13; ++i) {
    const XYZ p{i * 1.0, (i % 2) * 2.0, i * i * 1.0};
    if (i < 12) twelve.push_back(p);
    thirteen.push_back(p);
  }
  EXPECT_EQ(final_smooth_3d(twelve, 13), twelve);
  const XYZList s = final_smooth_3d(thirteen, 13);
  ASSERT_EQ(s.size(), 13u);
  // The middle point's window is the whole line.
  EXPECT_DOUBLE_EQ(s[6].x, 6.0);
  EXPECT_DOUBLE_EQ(s[6].y, 12.0 / 13);
  EXPECT_DOUBLE_EQ(s[6].z, 650.0 / 13);
  // The first point's window holds points 0 to 6.
  EXPECT_DOUBLE_EQ(s[0].x, 3.0);
  EXPECT_DOUBLE_EQ(s[0].z, 91.0 / 7);
}

struct DaylightCase {
  const char* what;
  double ground;  // ground height relative to the edge, everywhere
  double m;
  double out;     // expected distance out along the direction
  bool found;
};

TEST(FindDaylight, TableOfFlatGrounds) {
  const XYZ start{10.0, 20.0, 100.0};
  const XY vec{0.6, 0.8};
  const double inf = std::numeric_limits<double>::infinity();
  const DaylightCase cases[] = {
      {"ground 0.5 below", -0.5, 1.0, 1.0, true},
      {"ground level with the edge", 0.0, 0.75, 1.0, true},
      {"cut 3 above, m 1: 1.0 and 2.5 fail, 4.0 passes", 3.0, 1.0, 4.0, true},
      {"cut exactly on the slope line passes", 2.5, 1.0, 2.5, true},
      {"cut with m 0: the slope is vertical", 30.0, 0.0, 1.0, true},
      {"cut 50 above, m 0.75: only the last step", 50.0, 0.75, 38.5, true},
      {"cut 60 above, m 0.75: fallback", 60.0, 0.75, 2.0, false},
      {"fill 3 below, m 1: the slope falls to 4.0", -3.0, 1.0, 4.0, true},
      {"fill exactly on the slope line passes", -2.5, 1.0, 2.5, true},
      {"fill 30 below, m 0.75: 22.0 fails, 23.5 passes", -30.0, 0.75, 23.5, true},
      {"fill 60 below, m 0.75: fallback", -60.0, 0.75, 2.0, false},
      {"fill with m 0", -500.0, 0.0, 1.0, true},
      {"ground at infinity below", -inf, 1.0, 2.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto ground = [&](double, double) { return start.z + c.ground; };
    const DaylightPoint d = find_daylight(start, vec, c.m, ground);
    EXPECT_EQ(d.found, c.found);
    EXPECT_DOUBLE_EQ(d.point.x, start.x + vec.x * c.out);
    EXPECT_DOUBLE_EQ(d.point.y, start.y + vec.y * c.out);
    EXPECT_DOUBLE_EQ(d.point.z, c.found ? start.z + c.ground : start.z);
  }
}

TEST(FindDaylight, SideIsChosenByTheGroundOneMetreOut) {
  const XYZ start{0, 0, 10};
  // A ditch next to the edge, then a hill: the ground 1 m out is below the
  // edge, so the fill slope falls until it meets the ground.
  auto ditch = [](double x, double) { return x < 3.0 ? 9.0 : 30.0; };
  DaylightPoint d = find_daylight(start, {1, 0}, 1.0, ditch);
  EXPECT_TRUE(d.found);
  EXPECT_DOUBLE_EQ(d.point.x, 1.0);
  EXPECT_DOUBLE_EQ(d.point.z, 9.0);
  // Ground falling 1 m per metre with m 0.5: the slope (2 m per metre)
  // meets it right away; ground falling 2 m per metre outruns a slope of
  // m 1 and the search ends with the fallback point.
  auto falling = [](double x, double) { return 10.0 - x; };
  d = find_daylight(start, {1, 0}, 0.5, falling);
  EXPECT_DOUBLE_EQ(d.point.x, 1.0);
  auto steep = [](double x, double) { return 10.0 - 2.0 * x; };
  d = find_daylight(start, {1, 0}, 1.0, steep);
  EXPECT_FALSE(d.found);
  EXPECT_EQ(d.point, (XYZ{2.0, 0.0, 10.0}));
  // The search asks the ground at most once per step.
  int asked = 0;
  auto counting = [&](double, double) {
    ++asked;
    return 1000.0;
  };
  find_daylight(start, {1, 0}, 1.0, counting);
  EXPECT_EQ(asked, kDaylightSteps);
  EXPECT_DOUBLE_EQ(daylight_step(kDaylightSteps - 1), 38.5);
}

}  // namespace
}  // namespace lw

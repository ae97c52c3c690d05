#include "routes/contour_route.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "routes/route_fixtures.h"
#include "routes/smoothing_spline.h"

namespace lw {
namespace {

Grid2D terrain(int rows, int cols, double x0 = 0.0, double y0 = 0.0) {
  return test::make_grid(rows, cols, x0, y0,
                         [](double x, double y) { return 0.08 * x + 6 * std::sin(x / 45.0) * std::cos(y / 60.0); });
}

// The route's vertices inside a hole of the plot, and its segments with a
// stretch of positive length inside one.
std::size_t hole_entries(const XYZList& path, const GEOSGeometry* plot, const GeosContext& geos) {
  std::size_t n = 0;
  for (const XYList& ring : geos.interiors(plot)) {
    GeomPtr hole = geos.polygon(ring);
    for (const XYZ& p : path) {
      GeomPtr pt = geos.point(p.x, p.y);
      n += GEOSContains_r(geos.handle(), hole.get(), pt.get()) == 1;
    }
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      GeomPtr seg = geos.line({{path[i].x, path[i].y}, {path[i + 1].x, path[i + 1].y}});
      GeomPtr inside = geos.own(GEOSIntersection_r(geos.handle(), seg.get(), hole.get()), "intersection");
      n += geos.length(inside.get()) > 1e-9;
    }
  }
  return n;
}

// With LW_ROUTE_PONDS_OUT set, the plot (WKT, first line) and the route (one
// "x y z" line per point) go to <name>.txt there for the shapely check.
void write_route_for_check(const std::string& name, const std::string& plot_wkt, const XYZList& path) {
  const char* out = std::getenv("LW_ROUTE_PONDS_OUT");
  if (!out) return;
  std::string text = plot_wkt + "\n";
  char buf[96];
  for (const XYZ& p : path) {
    std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g\n", p.x, p.y, p.z);
    text += buf;
  }
  test::write_text(test::fs::path(out) / (name + ".txt"), text);
}

// Chains and smoothed routes agree with the plain Python search (numpy,
// shapely, networkx, scipy) of tools/make_route_fixtures.py, which leaves out
// the moves whose segment meets the plot's outline and searches a leg that
// the corridor holds no path for over the whole plot. On plots with ponds the
// route may keep to the chain where the curve would enter a pond, and no
// point or segment of it lies inside one.
TEST(ContourRoute, AgreesWithThePythonSearch) {
  GeosContext geos;
  const auto cases = test::load_route_cases();
  ASSERT_EQ(cases.size(), 6u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.has_chain);
    GeomPtr poly = geos.from_wkt(c.poly_wkt);
    const Grid2D& g = c.grid;
    std::vector<std::string> status;
    std::string why;
    const auto res = calculate_contour_path(c.points, g, poly.get(), geos,
                                            [&](const std::string& t) { status.push_back(t); }, &why);
    // The grid rows are scanned once for the corridor, and once more for the
    // whole plot where a leg has no path in the corridor (a notch of the
    // outline, a pond across it).
    const bool whole_plot = c.name == "cut" || c.name == "strip_pond";
    EXPECT_EQ(status.size(), static_cast<std::size_t>(g.ny) * (whole_plot ? 2 : 1));
    const std::vector<GridNode> chain = contour_route_chain(c.points, g, poly.get(), geos);
    EXPECT_EQ(chain, c.chain);
    ASSERT_TRUE(res.has_value()) << why;
    ASSERT_EQ(res->size(), 1u);
    EXPECT_EQ((*res)[0].name, "Master_Route");
    const XYZList& path = (*res)[0].path;
    write_route_for_check(c.name, c.poly_wkt, path);
    if (c.path.empty()) {  // a plot with a pond
      EXPECT_EQ(hole_entries(path, poly.get(), geos), 0u);
      // The L-shaped pond shows the fault: the curve alone cuts its corner.
      if (c.name == "ell_pond") EXPECT_GT(hole_entries(smooth_route_chain(chain, g), poly.get(), geos), 0u);
      continue;
    }
    ASSERT_EQ(path.size(), c.path.size());
    ASSERT_EQ(path.size(), 5 * c.chain.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
      EXPECT_NEAR(path[i].x, c.path[i].x, 1e-8);
      EXPECT_NEAR(path[i].y, c.path[i].y, 1e-8);
      EXPECT_NEAR(path[i].z, c.path[i].z, 1e-8);
    }
  }
}

TEST(ContourRoute, ChainLengthGivesFiveTimesAsManyPoints) {
  const Grid2D g = terrain(60, 60);
  for (int m : {4, 57}) {
    std::vector<GridNode> chain;
    for (int i = 0; i < m; ++i) chain.push_back({i / 3, i});
    EXPECT_EQ(smooth_route_chain(chain, g).size(), static_cast<std::size_t>(5 * m));
  }
  EXPECT_THROW(smooth_route_chain({{0, 0}, {0, 1}, {1, 1}}, g), SplineFitError);
}

TEST(ContourRoute, TwoPointsInsideALargePlot) {
  GeosContext geos;
  const Grid2D g = terrain(100, 100);
  GeomPtr plot = geos.from_wkt("POLYGON((1 1, 197 1, 197 197, 1 197, 1 1))");
  const auto a = calculate_contour_path({{60, 80}, {110, 80}}, g, plot.get(), geos, {});
  ASSERT_TRUE(a.has_value());
  ASSERT_EQ(a->size(), 1u);
  EXPECT_EQ((*a)[0].name, "Master_Route");
  EXPECT_GE((*a)[0].path.size(), 20u);
  EXPECT_EQ((*a)[0].path.size() % 5, 0u);
  // Same arguments, same route; thirty points still give one record.
  EXPECT_EQ(calculate_contour_path({{60, 80}, {110, 80}}, g, plot.get(), geos, {}), a);
  XYList many;
  for (int i = 0; i < 30; ++i) many.push_back({20.0 + 5 * i, 60.0 + (i % 2) * 30});
  const auto b = calculate_contour_path(many, g, plot.get(), geos, {});
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->size(), 1u);
}

TEST(ContourRoute, FailuresGiveNoResultWithAReason) {
  GeosContext geos;
  const Grid2D g = terrain(50, 50);
  GeomPtr plot = geos.from_wkt("POLYGON((10 10, 90 10, 90 90, 10 90, 10 10))");
  struct Case {
    const char* what;
    XYList points;
    const char* reason;
  };
  // The reasons are the planner's: which picked point, where it lies, what
  // to pick instead.
  const std::string too_short =
      "các điểm chọn quá gần nhau nên tuyến quá ngắn. Hãy chọn các điểm cách nhau xa hơn.";
  const Case cases[] = {
      {"a point outside the plot", {{50, 50}, {60, 40}, {96, 50}},
       "điểm chọn thứ 3 nằm ngoài lô. Hãy chọn các điểm bên trong lô."},
      {"all points far away", {{500, 500}, {600, 520}}, "điểm chọn thứ 1 nằm ngoài lô. Hãy chọn các điểm bên trong lô."},
      {"a point inside the plot on its edge node", {{50, 50}, {10.4, 50}},
       "điểm chọn thứ 2 nằm quá sát ranh giới lô hoặc ở chỗ không có số liệu cao độ. Hãy chọn các điểm bên trong lô, "
       "cách ranh giới vài mét."},
      {"points a few metres apart", {{50, 50}, {52.5, 50.4}}, too_short.c_str()},
      {"no points", {}, too_short.c_str()},
  };
  for (const Case& c : cases) {
    std::vector<std::string> status;
    std::string why;
    const auto res =
        calculate_contour_path(c.points, g, plot.get(), geos, [&](const std::string& t) { status.push_back(t); }, &why);
    EXPECT_FALSE(res.has_value()) << c.what;
    EXPECT_EQ(why, c.reason) << c.what;
    EXPECT_EQ(status.size(), 50u) << c.what;
  }
}

TEST(ContourRoute, FailuresThatReachTheCaller) {
  GeosContext geos;
  GeomPtr plot = geos.from_wkt("POLYGON((0 0, 90 0, 90 90, 0 90, 0 0))");
  const Grid2D g = terrain(20, 20);
  EXPECT_THROW(calculate_contour_path({{5, 5}}, g, plot.get(), geos, {}), RouteSearchError);
  EXPECT_THROW(calculate_contour_path({{5, 5}, {NAN, 3}}, g, plot.get(), geos, {}), RouteSearchError);
  EXPECT_THROW(calculate_contour_path({{5, 5}, {30, 5}}, terrain(1, 20), plot.get(), geos, {}), RouteSearchError);
  Grid2D huge;
  huge.step = 2.0;
  huge.nx = 6000;
  huge.ny = 6000;  // 36 million nodes: refused before any height is read
  EXPECT_THROW(calculate_contour_path({{5, 5}, {30, 5}}, huge, plot.get(), geos, {}), RouteSearchError);
  EXPECT_THROW(calculate_contour_path({{5, 5}, {30, 5}}, g, nullptr, geos, {}), RouteSearchError);
  GeomPtr bowtie = geos.from_wkt("POLYGON((0 0, 90 90, 90 0, 0 90, 0 0))");
  EXPECT_ANY_THROW(calculate_contour_path({{5, 5}, {30, 5}}, g, bowtie.get(), geos, {}));
}

TEST(ContourRoute, UnknownHeightsAreNotRoutedOver) {
  GeosContext geos;
  Grid2D g = terrain(40, 60);
  GeomPtr plot = geos.from_wkt("POLYGON((0.5 0.5, 118 0.5, 118 78, 0.5 78, 0.5 0.5))");
  for (int r = 0; r < 40; ++r) g.at(30, r) = NAN;  // a full column of gaps splits the plot
  std::string why;
  EXPECT_FALSE(calculate_contour_path({{20, 40}, {100, 40}}, g, plot.get(), geos, {}, &why).has_value());
  EXPECT_EQ(why,
            "không có lối đi nào bên trong lô nối điểm chọn thứ 1 với điểm thứ 2, kể cả khi đi vòng khắp lô: ao "
            "hồ, ranh giới lô hoặc vùng không có số liệu cao độ chia cắt hai điểm. Hãy chọn các điểm trong cùng một "
            "phần của lô.");
  for (int r = 10; r < 40; ++r) g.at(30, r) = 0.0;  // an opening at the bottom
  const auto res = calculate_contour_path({{20, 10}, {100, 10}}, g, plot.get(), geos, {});
  ASSERT_TRUE(res.has_value());
  for (const XYZ& p : (*res)[0].path) EXPECT_TRUE(std::isfinite(p.z));
}

// A pond 30 m wide between the two picks, with 150 m of open ground north
// and south of it: the corridor round the picks holds no path, the plot
// does, and the route goes round the pond. A plot whose two parts no path
// joins is refused with what failed.
TEST(ContourRoute, PondBetweenThePicksIsWalkedRound) {
  GeosContext geos;
  const Grid2D g = terrain(200, 150);
  const std::string wkt = "POLYGON((1 1, 297 1, 297 397, 1 397, 1 1), (135 150, 165 150, 165 250, 135 250, 135 150))";
  GeomPtr plot = geos.from_wkt(wkt);
  std::vector<std::string> status;
  std::string why;
  const auto res = calculate_contour_path({{80, 200}, {220, 200}}, g, plot.get(), geos,
                                          [&](const std::string& t) { status.push_back(t); }, &why);
  ASSERT_TRUE(res.has_value()) << why;
  EXPECT_EQ(status.size(), 400u);  // the corridor's rows, then the whole plot's
  const XYZList& path = (*res)[0].path;
  write_route_for_check("pond_between", wkt, path);
  EXPECT_EQ(hole_entries(path, plot.get(), geos), 0u);
  EXPECT_LT(std::hypot(path.front().x - 80, path.front().y - 200), 4.0);
  EXPECT_LT(std::hypot(path.back().x - 220, path.back().y - 200), 4.0);
  const bool round = std::any_of(path.begin(), path.end(), [](const XYZ& p) {
    return p.x > 135 && p.x < 165 && (p.y < 150 || p.y > 250);
  });
  EXPECT_TRUE(round);

  GeomPtr parts = geos.from_wkt("MULTIPOLYGON(((1 1, 140 1, 140 397, 1 397, 1 1)), ((160 1, 297 1, 297 397, 160 397, 160 1)))");
  status.clear();
  EXPECT_FALSE(calculate_contour_path({{80, 200}, {220, 200}, {250, 100}}, g, parts.get(), geos,
                                      [&](const std::string& t) { status.push_back(t); }, &why)
                   .has_value());
  EXPECT_EQ(why,
            "không có lối đi nào bên trong lô nối điểm chọn thứ 1 với điểm thứ 2, kể cả khi đi vòng khắp lô: ao "
            "hồ, ranh giới lô hoặc vùng không có số liệu cao độ chia cắt hai điểm. Hãy chọn các điểm trong cùng một "
            "phần của lô.");
  EXPECT_EQ(status.size(), 400u);
}

TEST(ContourRoute, SelfCrossingsOfARoute) {
  // A saw-tooth of hairpins whose loops cross, next to plain shapes.
  XYZList sawtooth;
  for (int k = 0; k < 40; ++k) {
    const double x = 3.0 * k;
    sawtooth.push_back({x, 0, 0});
    sawtooth.push_back({x + 4.0, 3, 0});
    sawtooth.push_back({x + 4.0, -1, 0});  // back over the last segment's start
  }
  struct Case {
    const char* what;
    XYZList path;
    std::size_t crossings;
  };
  const Case cases[] = {
      {"straight", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0},
      {"an X", {{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}}, 1},
      {"a figure eight", {{0, 0, 0}, {10, 10, 0}, {20, 0, 0}, {20, 10, 0}, {10, 0, 0}, {0, 10, 0}, {0, 1, 0}}, 2},
      {"a closed square (ends meet, no crossing)", {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 5, 0}, {0, 0, 0}}, 0},
      {"a U that turns back beside itself", {{0, 0, 0}, {10, 0, 0}, {10, 1, 0}, {0, 1, 0}}, 0},
      {"long and short segments", {{0, 0, 0}, {1000, 0, 0}, {1000, 1, 0}, {500, 1, 0}, {500.5, -1, 0}}, 1},
      {"sawtooth", sawtooth, 39},
  };
  for (const Case& c : cases) EXPECT_EQ(count_self_crossings(c.path), c.crossings) << c.what;
}

}  // namespace
}  // namespace lw

#include "routes/scenario_routes.h"

#include <cmath>

#include <gtest/gtest.h>

#include "routes/route_fixtures.h"

namespace lw {
namespace {

void expect_near(const XYZList& a, const XYZList& b, double tol) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].x, b[i].x, tol) << i;
    EXPECT_NEAR(a[i].y, b[i].y, tol) << i;
    EXPECT_NEAR(a[i].z, b[i].z, tol) << i;
  }
}

TEST(ScenarioRoutes, TableAndLogTexts) {
  const auto& t = route_scenarios();
  EXPECT_EQ(scenario_text(t[0]), "{'name': 'Doc_Thap_1', 'slope_p': 200, 'dist_w': 1.0}");
  EXPECT_EQ(scenario_text(t[1]), "{'name': 'Doc_Thap_2', 'slope_p': 150, 'dist_w': 1.2}");
  EXPECT_EQ(scenario_text(t[9]), "{'name': 'Duong_Thang_10', 'slope_p': 0, 'dist_w': 60.0}");
}

// Raw routes, smoothed records and log entries agree with the plain Python
// planner of tools/make_route_fixtures.py.
TEST(ScenarioRoutes, AgreeWithThePythonPlanner) {
  GeosContext geos;
  for (const auto& c : test::load_route_cases()) {
    if (c.scenario.empty()) continue;
    SCOPED_TRACE(c.name);
    GeomPtr poly = geos.from_wkt(c.poly_wkt);
    for (const ScenarioConfig& cfg : route_scenarios()) {
      const auto raw = calculate_optimal_paths_v2(c.points, c.grid, poly.get(), cfg, geos);
      const auto& want = c.scenario.at(cfg.name);
      ASSERT_EQ(raw.has_value(), want.has_value()) << cfg.name;
      if (raw) {
        EXPECT_EQ(*raw, *want) << cfg.name;
      }
    }
    std::vector<std::string> log;
    const auto set = generate_10_scenarios(c.points, c.grid, poly.get(), geos,
                                           [&](const std::string& t) { log.push_back(t); });
    ASSERT_EQ(log.size(), 10u);
    EXPECT_EQ(log[0], "Đang dựng cho kịch bản {'name': 'Doc_Thap_1', 'slope_p': 200, 'dist_w': 1.0}");
    EXPECT_EQ(log[9], "Đang dựng cho kịch bản {'name': 'Duong_Thang_10', 'slope_p': 0, 'dist_w': 60.0}");
    ASSERT_EQ(set.size(), c.smoothed.size());
    for (std::size_t i = 0; i < set.size(); ++i) {
      EXPECT_EQ(set[i].name, c.smoothed[i].first);
      expect_near(set[i].path, c.smoothed[i].second, 1e-8);
    }
  }
}

TEST(ScenarioRoutes, SearchEdgeCases) {
  GeosContext geos;
  Grid2D g;
  g.step = 2.0;
  g.nx = 20;
  g.ny = 20;
  g.z.assign(g.size(), 1.0);
  g.at(3, 3) = 2.0;
  GeomPtr plot = geos.from_wkt("POLYGON((0.5 0.5, 37 0.5, 37 37, 0.5 37, 0.5 0.5))");
  const ScenarioConfig cfg{"x", 10, 15.0};
  // No points: empty route, not "no route". One point: an error.
  const auto none = calculate_optimal_paths_v2({}, g, plot.get(), cfg, geos);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  EXPECT_THROW(calculate_optimal_paths_v2({{5, 5}}, g, plot.get(), cfg, geos), RouteSearchError);
  // The same nearest node: one point, the node's own (x, y, z).
  const auto one = calculate_optimal_paths_v2({{6.2, 6.1}, {5.9, 5.8}}, g, plot.get(), cfg, geos);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(*one, (XYZList{{6, 6, 2.0}}));
  // A point whose node lies outside the plot; a second leg that fails drops the first.
  EXPECT_FALSE(calculate_optimal_paths_v2({{5, 5}, {0, 0}}, g, plot.get(), cfg, geos).has_value());
  EXPECT_FALSE(calculate_optimal_paths_v2({{5, 5}, {20, 20}, {90, 90}}, g, plot.get(), cfg, geos).has_value());
  // Three points: the middle node appears once where the legs meet.
  const auto three = calculate_optimal_paths_v2({{2, 2}, {20, 2}, {20, 30}}, g, plot.get(), cfg, geos);
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(std::count(three->begin(), three->end(), XYZ{20, 2, 1.0}), 1);
  EXPECT_EQ(three->front(), (XYZ{2, 2, 1.0}));
  EXPECT_EQ(three->back(), (XYZ{20, 30, 1.0}));
}

TEST(ScenarioRoutes, SmoothPathCases) {
  using P = std::vector<std::vector<double>>;
  auto line = [](int n, std::size_t dims) {
    P p;
    for (int i = 0; i < n; ++i) {
      std::vector<double> v{2.0 * i, 0.5 * i * i, std::sin(i * 0.3), 9.0};
      v.resize(dims);
      p.push_back(v);
    }
    return p;
  };
  EXPECT_EQ(smooth_path(P{}), P{});
  EXPECT_EQ(smooth_path(line(3, 3)), line(3, 3));
  EXPECT_EQ(smooth_path(line(4, 3)).size(), 20u);
  EXPECT_EQ(smooth_path(line(100, 3)).size(), 500u);
  EXPECT_EQ(smooth_path(line(6, 2)), line(6, 2));
  EXPECT_EQ(smooth_path(line(6, 4)), line(6, 4));
  P mixed = line(6, 3);
  mixed[2].push_back(7.0);  // a fourth coordinate on one point is ignored
  EXPECT_EQ(smooth_path(mixed), smooth_path(line(6, 3)));
  P short_one = line(6, 3);
  short_one[4].pop_back();  // one point with two coordinates: unchanged
  EXPECT_EQ(smooth_path(short_one), short_one);
  P repeat = line(6, 3);
  repeat[3] = repeat[2];  // the spline refuses two equal consecutive points
  EXPECT_EQ(smooth_path(repeat), repeat);
}

TEST(ScenarioRoutes, SetEndsOnAFailureAfterItsFirstEntry) {
  GeosContext geos;
  Grid2D g;
  g.step = 2.0;
  g.nx = 10;
  g.ny = 10;
  g.z.assign(g.size(), 0.0);
  GeomPtr plot = geos.from_wkt("POLYGON((0 0, 18 0, 18 18, 0 18, 0 0))");
  std::vector<std::string> log;
  EXPECT_THROW(generate_10_scenarios({{5, 5}}, g, plot.get(), geos, [&](const std::string& t) { log.push_back(t); }),
               RouteSearchError);
  EXPECT_EQ(log.size(), 1u);
  log.clear();
  // Every search without a route: an empty set, ten entries.
  EXPECT_TRUE(generate_10_scenarios({{5, 5}, {60, 60}}, g, plot.get(), geos,
                                    [&](const std::string& t) { log.push_back(t); })
                  .empty());
  EXPECT_EQ(log.size(), 10u);
  // A route of one point is kept unsmoothed.
  const auto single = generate_10_scenarios({{6.1, 6.2}, {5.8, 5.9}}, g, plot.get(), geos, {});
  ASSERT_EQ(single.size(), 10u);
  EXPECT_EQ(single[3].name, "Ky_Thuat_4");
  EXPECT_EQ(single[3].path, (XYZList{{6, 6, 0.0}}));
}

}  // namespace
}  // namespace lw

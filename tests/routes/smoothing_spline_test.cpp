/*
 * Compares a parametric smoothing spline with reference curves from a text table and with small
 * curves worked by hand. load_cases turns the tagged lines of the table into SplineCase records;
 * the main test fits each record's points, compares the knots, then evaluates the spline at evenly
 * spaced parameters against the stored values. The other tests check the chord-length parameters,
 * a straight line that must come back on itself, and inputs that must raise SplineFitError.
 */
#include "routes/smoothing_spline.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace lw {
namespace {

// Both x and y hold one inner vector per dimension, so x[d][j] is coordinate d of point j.
struct SplineCase {
  std::string name;
  double s = 0.0;
  int ier = 0;
  std::vector<std::vector<double>> x;
  std::vector<double> knots;
  int count = 0;
  std::vector<std::vector<double>> y;
};

// Reads up to the end of the stream or the first token that is not a number; the stream holds a
// single line, so the values of one dimension stay together.
std::vector<double> read_values(std::istringstream& in) {
  std::vector<double> v;
  double d;
  while (in >> d) v.push_back(d);
  return v;
}

// Cases written by tools/make_spline_fixtures.py (scipy's splprep/splev).
std::vector<SplineCase> load_cases() {
  std::ifstream f(test::data_path("routes/spline_cases.txt"));
  std::vector<SplineCase> cases;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "case") {
      SplineCase c;
      int dims, m;
      double fp;
      in >> c.name >> dims >> m >> c.s >> c.ier >> fp;
      // Stored before its data are read: the lines that follow fill it through cases.back(), so a
      // "case" line has to come before them.
      cases.push_back(c);
    } else if (tag == "x") {
      cases.back().x.push_back(read_values(in));
    } else if (tag == "knots") {
      int n;
      in >> n;
      cases.back().knots = read_values(in);
    } else if (tag == "eval") {
      in >> cases.back().count;
    } else if (tag == "y") {
      cases.back().y.push_back(read_values(in));
    }
  }
  return cases;
}

TEST(SmoothingSpline, MatchesScipyOnTheTableOfCurves) {
  const auto cases = load_cases();
  ASSERT_GE(cases.size(), 20u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SplineFit fit = fit_parametric_spline(c.x, c.s);
    ASSERT_EQ(fit.spline.knots.size(), c.knots.size());
    for (size_t i = 0; i < c.knots.size(); ++i) ASSERT_NEAR(fit.spline.knots[i], c.knots[i], 1e-12) << i;
    std::vector<double> u(c.count);
    // Runs from 0 to 1 with both ends included, so count has to be at least 2.
    for (int j = 0; j < c.count; ++j) u[j] = static_cast<double>(j) / (c.count - 1);
    const auto y = evaluate_spline(fit.spline, u);
    ASSERT_EQ(y.size(), c.y.size());
    double worst = 0.0;
    for (size_t d = 0; d < y.size(); ++d)
      for (int j = 0; j < c.count; ++j) worst = std::max(worst, std::fabs(y[d][j] - c.y[d][j]));
    EXPECT_LE(worst, 1e-8);
  }
}

TEST(SmoothingSpline, ParametersFollowTheChordLength) {
  const SplineFit fit = fit_parametric_spline({{0, 3, 3, 3, 7}, {0, 4, 4, 10, 10}, {0, 0, 2, 2, 2}}, 10.0);
  // Distances between neighbours: (0,0,0) to (3,4,0) is 5, then 2 along z, 6 along y and 4 along
  // x, 17 in all; the second parameter is thus 5/17.
  const double total = 5 + 2 + 6 + 4;
  const std::vector<double> want{0, 5 / total, 7 / total, 13 / total, 1};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(fit.u[i], want[i], 1e-15);
}

TEST(SmoothingSpline, StraightLineComesBackEvenlyOnTheLine) {
  // Points along one grid row over a plane: the polynomial fits exactly.
  std::vector<double> x, y, z;
  for (int i = 0; i < 12; ++i) {
    x.push_back(2.0 * i);
    y.push_back(6.0);
    z.push_back(0.2 * i);
  }
  const SplineFit fit = fit_parametric_spline({x, y, z}, 10.0);
  // Eight knots are four at each end of a cubic with none between: one polynomial piece is enough.
  EXPECT_EQ(fit.spline.knots.size(), 8u);
  std::vector<double> u(60);
  for (int j = 0; j < 60; ++j) u[j] = j / 59.0;
  const auto v = evaluate_spline(fit.spline, u);
  for (int j = 0; j < 60; ++j) {
    EXPECT_NEAR(v[0][j], 22.0 * u[j], 1e-9);
    EXPECT_NEAR(v[1][j], 6.0, 1e-9);
    EXPECT_NEAR(v[2][j], 2.2 * u[j], 1e-9);
  }
}

TEST(SmoothingSpline, RefusesWhatItCannotFit) {
  using V = std::vector<std::vector<double>>;
  EXPECT_THROW(fit_parametric_spline(V{{0, 1, 2}, {0, 1, 2}, {0, 0, 0}}, 10.0), SplineFitError);      // 3 points
  EXPECT_THROW(fit_parametric_spline(V{{0, 1, 1, 2}, {0, 1, 1, 2}, {0, 0, 0, 0}}, 10.0), SplineFitError);  // repeat
  EXPECT_THROW(fit_parametric_spline(V{{0, 1, 2, 3}, {0, 1, 2}, {0, 0, 0, 0}}, 10.0), SplineFitError);  // ragged
  EXPECT_THROW(fit_parametric_spline(V{{0, 1, NAN, 3}, {0, 1, 2, 3}, {0, 0, 0, 0}}, 10.0), SplineFitError);
  EXPECT_THROW(fit_parametric_spline(V{{1, 1, 1, 1}, {2, 2, 2, 2}}, 10.0), SplineFitError);  // no length
  EXPECT_THROW(fit_parametric_spline(V{}, 10.0), SplineFitError);
}

}  // namespace
}  // namespace lw

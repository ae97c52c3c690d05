/*
 * Checks the grid smoothing, hole filling and threefold cubic zoom, mostly against expected grids
 * stored in text files. For those tests, load reads an input grid and then an expected grid from
 * one file, the filter runs on the input, and expect_same compares the two cell by cell. A NaN
 * cell stands for a hole throughout. The remaining tests check properties instead: row access in
 * any order, taking over the input's storage, and filling holes with finite values.
 */
#include "site_input/grid_filters.h"

#include <cmath>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace lw {
namespace {

struct Fixture {
  Grid input, expected;
};

// Reads a label, the row and column counts, then rows times cols values in the storage order of
// Grid::values. A wrong label is reported but does not stop the reading.
Grid read_grid(std::istream& in, const std::string& label) {
  std::string word;
  int rows = 0, cols = 0;
  in >> word >> rows >> cols;
  EXPECT_EQ(word, label);
  Grid g(rows, cols);
  for (double& v : g.values) {
    std::string t;
    in >> t;
    // A file that ends early leaves t empty, and std::stod throws on that, so a short fixture
    // fails instead of being compared with made-up values.
    v = t == "nan" ? std::nan("") : std::stod(t);
  }
  return g;
}

Fixture load(const std::string& name) {
  std::ifstream in(test::data_path("grid_filters/" + name + ".txt"));
  EXPECT_TRUE(in.good()) << name;
  Fixture f;
  f.input = read_grid(in, "input");
  f.expected = read_grid(in, "expected");
  return f;
}

// The size checks come first because the loop indexes got by want's cells. A fatal failure here
// returns from this helper only, so the calling loop goes on to its next fixture.
void expect_same(const Grid& got, const Grid& want, const std::string& name) {
  ASSERT_EQ(got.rows, want.rows) << name;
  ASSERT_EQ(got.cols, want.cols) << name;
  for (size_t i = 0; i < want.values.size(); ++i) {
    // NaN is not near anything, itself included, so holes need their own check.
    if (std::isnan(want.values[i])) {
      EXPECT_TRUE(std::isnan(got.values[i])) << name << " cell " << i;
    } else {
      EXPECT_NEAR(got.values[i], want.values[i], 1e-9) << name << " cell " << i;
    }
  }
}

// Expected values come from scipy.ndimage (tools/make_filter_fixtures.py).
TEST(GridFilters, GaussianAgreesWithScipy) {
  for (const char* name : {"gauss_1x1", "gauss_1x6", "gauss_5x1", "gauss_2x3", "gauss_7x9", "gauss_13x11",
                           "gauss_step"}) {
    Fixture f = load(name);
    expect_same(gaussian_smooth(f.input), f.expected, name);
  }
}

TEST(GridFilters, MaskedGaussianLeavesHolesOutOfTheirNeighbours) {
  for (const char* name : {"masked_holes", "masked_band"}) {
    Fixture f = load(name);
    expect_same(gaussian_smooth(f.input), f.expected, name);
  }
}

TEST(GridFilters, CubicZoomAgreesWithScipy) {
  for (const char* name : {"zoom_1x1", "zoom_1x4", "zoom_2x2", "zoom_3x5", "zoom_8x6", "zoom_4x17", "zoom_plane"}) {
    Fixture f = load(name);
    expect_same(zoom3_cubic(f.input), f.expected, name);
  }
}

TEST(GridFilters, SmoothingThenZoomAgreesWithScipy) {
  for (const char* name : {"both_6x7", "both_12x9"}) {
    Fixture f = load(name);
    expect_same(zoom3_cubic(gaussian_smooth(f.input)), f.expected, name);
  }
}

TEST(GridFilters, ZoomPassesThroughTheCornersAndAsksRowsInAnyOrder) {
  Fixture f = load("zoom_8x6");
  CubicZoom3 zoom(f.input);
  EXPECT_DOUBLE_EQ(zoom.row_position(zoom.rows() - 1), 7.0);
  std::vector<double> row(zoom.cols());
  zoom.row(zoom.rows() - 1, row.data());
  EXPECT_NEAR(row.back(), f.input.at(7, 5), 1e-9);
  zoom.row(0, row.data());
  EXPECT_NEAR(row.front(), f.input.at(0, 0), 1e-9);
  // Steps back and repeats row 3, so a row that depended on the one asked before it would show up.
  for (int r : {10, 3, 20, 3}) {
    zoom.row(r, row.data());
    for (int c = 0; c < zoom.cols(); ++c) EXPECT_NEAR(row[c], f.expected.at(r, c), 1e-9);
  }
}

TEST(GridFilters, ZoomTakingOverItsInputGivesTheSameRows) {
  Fixture f = load("zoom_8x6");
  CubicZoom3 copied(f.input);
  Grid input = f.input;
  const double* storage = input.values.data();
  CubicZoom3 moved(std::move(input));
  // Had the values been copied, input would still hold the same storage and this would fail.
  EXPECT_TRUE(input.values.empty() || input.values.data() != storage);
  ASSERT_EQ(moved.rows(), copied.rows());
  ASSERT_EQ(moved.cols(), copied.cols());
  std::vector<double> a(copied.cols()), b(moved.cols());
  for (int r = 0; r < copied.rows(); ++r) {
    copied.row(r, a.data());
    moved.row(r, b.data());
    EXPECT_EQ(a, b) << "row " << r;
  }
}

TEST(GridFilters, SmoothFilledKeepsPresentCellsAndFillsEveryHole) {
  for (const char* name : {"masked_holes", "masked_band", "gauss_7x9"}) {
    Fixture f = load(name);
    const Grid got = gaussian_smooth_filled(f.input);
    ASSERT_EQ(got.values.size(), f.expected.values.size());
    for (size_t i = 0; i < got.values.size(); ++i) {
      ASSERT_FALSE(std::isnan(got.values[i])) << name << " cell " << i;
      // Where the expected grid has a hole there is no reference value, so only the NaN check
      // above applies.
      if (!std::isnan(f.expected.values[i])) EXPECT_NEAR(got.values[i], f.expected.values[i], 1e-9) << name;
    }
  }
}

TEST(GridFilters, FillMissingGivesEveryHoleAValueNearItsNeighbours) {
  Grid g(12, 12, 100.0);
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 12; ++c)
      if (c >= 1) g.at(r, c) = std::nan("");  // one present column, a wide hole
  fill_missing(g);
  for (double v : g.values) EXPECT_DOUBLE_EQ(v, 100.0);

  // With no present cell to fill from, every cell becomes 0.
  Grid empty(3, 4, std::nan(""));
  fill_missing(empty);
  for (double v : empty.values) EXPECT_EQ(v, 0.0);

  // A hole far wider than the kernel: filled across from its one present column.
  Grid wide(5, 40, std::nan(""));
  for (int r = 0; r < 5; ++r) wide.at(r, 0) = 7.0;
  for (double v : gaussian_smooth_filled(wide).values) EXPECT_NEAR(v, 7.0, 1e-12);
}

}  // namespace
}  // namespace lw

/*
 * Checks traced contour lines against matplotlib's output stored in a text fixture, then against
 * small grids whose contours can be worked out by hand. The fixture is read twice: read_cases
 * takes grids and levels, and load_fixture adds the expected lines under each level. Lines are
 * compared by same_line, since neither direction nor a ring's starting point is fixed.
 */
#include "terrain/contour_tracer.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace lw {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool near(const XY& a, const XY& b, double tol) { return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol; }

// Same line up to direction and, for a closed line, its starting point.
// (matplotlib closes a ring with a point computed from the other side, equal
// to the first within rounding.)
bool same_line(const XYList& a, const XYList& b, double tol) {
  auto closed = [tol](const XYList& l) { return l.size() > 2 && near(l.front(), l.back(), tol); };
  if (a.size() != b.size() || closed(a) != closed(b)) return false;
  const std::size_t n = a.size();
  // Compares b, walked from index shift and backwards if rev, with a. A closed line drops its
  // repeated last point, so m = n - 1. With n = 5 and shift = 1, the reversed walk visits b at 1,
  // 0, 3, 2. An open line ignores shift.
  auto match = [&](std::size_t shift, bool rev) {
    const std::size_t m = closed(a) ? n - 1 : n;
    for (std::size_t k = 0; k < m; ++k) {
      const std::size_t kb = rev ? (shift + m - k) % m : (shift + k) % m;
      if (!near(a[k], b[closed(a) ? kb : (rev ? n - 1 - k : k)], tol)) return false;
    }
    return true;
  };
  if (!closed(a)) return match(0, false) || match(0, true);
  // Tries each of the n - 1 distinct points of the ring as the start, in both directions.
  for (std::size_t s = 0; s + 1 < n; ++s)
    if (match(s, false) || match(s, true)) return true;
  return false;
}

// One fixture grid; lines[k] holds the lines expected at levels[k].
struct FixtureCase {
  std::string name;
  TerrainGrid grid;
  std::vector<double> levels;
  std::vector<std::vector<XYList>> lines;
};

std::vector<FixtureCase> read_cases() {
  std::ifstream in(test::data_path("contour/cases.txt"));
  std::vector<FixtureCase> out;
  std::string line;
  // Reads a word first, because extracting straight into a double fails on "nan", which marks a
  // missing node.
  auto num = [](std::istringstream& s) {
    std::string t;
    s >> t;
    return t == "nan" ? kNaN : std::stod(t);
  };
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string key;
    s >> key;
    if (key == "case") {
      out.emplace_back();
      s >> out.back().name;
    } else if (key == "grid") {
      auto& g = out.back().grid;
      s >> g.nx >> g.ny;
      g.x0 = num(s);
      g.y0 = num(s);
      g.step = num(s);
    } else if (key == "z") {
      auto& g = out.back().grid;
      // The size comes from nx and ny, so a case's "grid" record must precede its "z" record.
      g.z.resize(g.size());
      for (auto& v : g.z) v = num(s);
    } else if (key == "levels") {
      int k;
      s >> k;
      out.back().levels.resize(k);
      for (auto& v : out.back().levels) v = num(s);
      // One empty list per level, so that load_fixture can index by level number.
      out.back().lines.resize(k);
    } else if (key == "level") {
      int k, n;
      s >> k >> n;
    } else if (key == "line") {
      int n;
      s >> n;
      XYList l(n);
      for (auto& p : l) {
        p.x = num(s);
        p.y = num(s);
      }
      (void)l;  // lines are placed per level by load_fixture
    }
  }
  return out;
}

// The fixture lists lines after each "level" header; re-read with the index.
std::vector<FixtureCase> load_fixture() {
  std::ifstream in(test::data_path("contour/cases.txt"));
  std::vector<FixtureCase> cases = read_cases();
  for (auto& c : cases)
    for (auto& l : c.lines) l.clear();
  std::string line;
  int ci = -1, li = -1;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string key;
    s >> key;
    // The first number of a "level" record is the index into levels. A "line" record must follow
    // both a "case" and a "level", as ci and li are used as indexes directly.
    if (key == "case") ++ci, li = -1;
    else if (key == "level") s >> li;
    else if (key == "line") {
      int n;
      s >> n;
      XYList l(n);
      for (auto& p : l) {
        std::string a, b;
        s >> a >> b;
        p = {std::stod(a), std::stod(b)};
      }
      cases[ci].lines[li].push_back(std::move(l));
    }
  }
  return cases;
}

TEST(ContourTracer, AgreesWithMatplotlibOnFixtureGrids) {
  const auto cases = load_fixture();
  // An unreadable fixture gives no cases, and the loop below would then pass without checking
  // anything.
  ASSERT_GE(cases.size(), 8u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = trace_contours(c.grid, c.levels);
    ASSERT_EQ(got.size(), c.levels.size());
    for (std::size_t k = 0; k < c.levels.size(); ++k) {
      SCOPED_TRACE("level " + std::to_string(c.levels[k]));
      const auto& want = c.lines[k];
      ASSERT_EQ(got[k].size(), want.size());
      // Each expected line can be claimed once, so with equal counts the pairing is one to one.
      std::vector<bool> used(want.size(), false);
      for (const auto& l : got[k]) {
        bool found = false;
        // The tolerance grows with the coordinates, as rounding does: x0 = 500000, step = 10 and
        // nx = 100 give 1e-9 * 501001, about 0.0005.
        for (std::size_t w = 0; w < want.size() && !found; ++w)
          if (!used[w] && same_line(l, want[w], 1e-9 * (1.0 + std::abs(c.grid.x0) + c.grid.step * c.grid.nx))) {
            used[w] = found = true;
          }
        EXPECT_TRUE(found) << "unmatched line of " << l.size() << " points starting at " << l.front().x << ","
                           << l.front().y;
      }
    }
  }
}

TEST(ContourTracer, ConeGivesClosedRingsRepeatingTheirFirstPoint) {
  TerrainGrid g;
  g.nx = g.ny = 11;
  g.step = 10.0;
  g.z.resize(g.size());
  // The height is 50 at the centre and drops by 1 per unit of distance, so level 5 is a circle of
  // radius 45, which still fits inside the grid and closes.
  for (int j = 0; j < g.ny; ++j)
    for (int i = 0; i < g.nx; ++i) g.at(i, j) = 50.0 - std::hypot(g.x(i) - 50.0, g.y(j) - 50.0);
  ContourTracer t(g);
  for (double level : {5.0, 25.0, 45.0}) {
    const auto lines = t.trace(level);
    ASSERT_EQ(lines.size(), 1u) << level;
    const auto& ring = lines[0];
    EXPECT_EQ(ring.front(), ring.back());
    // Linear interpolation between nodes only approximates the circle, so the allowance grows with
    // the radius: 3.05 at level 5, 1.05 at level 45.
    for (const auto& p : ring) EXPECT_NEAR(std::hypot(p.x - 50.0, p.y - 50.0), 50.0 - level, 0.05 * (50.0 - level) + 0.8);
  }
  EXPECT_TRUE(t.trace(50.0).empty());  // the top node is not above its own height
  EXPECT_TRUE(t.trace(-100.0).empty());
  EXPECT_TRUE(t.trace(kNaN).empty());
}

TEST(ContourTracer, CellWithOneMissingCornerIsTracedOnItsTriangle) {
  // z = x + y on a 2 x 2 cell grid with the far corner missing.
  TerrainGrid g;
  g.nx = g.ny = 3;
  g.z = {0, 1, 2, 1, 2, 3, 2, 3, kNaN};
  // The levels are deliberately unsorted here: results come back in the order asked, so [0]
  // belongs to 2.5.
  const auto lines = trace_contours(g, {2.5, 3.5, 0.5})[0];
  ASSERT_EQ(lines.size(), 1u);
  // Through the lower-left cells, then across the top-right triangle to its diagonal.
  XYList want = {{0.5, 2.0}, {1.0, 1.5}, {1.5, 1.0}, {2.0, 0.5}};
  const auto& l = lines[0];
  ASSERT_EQ(l.size(), 4u);
  // The line may run either way, so it is read from its end with the smaller x.
  const bool fwd = l.front().x < l.back().x;
  for (int k = 0; k < 4; ++k) {
    const XY& p = l[fwd ? k : 3 - k];
    EXPECT_NEAR(p.x, want[k].x, 1e-12);
    EXPECT_NEAR(p.y, want[k].y, 1e-12);
  }
  // Above the diagonal's heights the triangle has no crossing.
  EXPECT_TRUE(trace_contours(g, {3.5})[0].empty());
  // Two missing corners leave the cell out.
  g.z = {0, 1, kNaN, 1, 2, 3, kNaN, 3, 4};
  ContourTracer t(g);
  // Heights are still x + y where present, so points in the upper right cell may lie on x + y =
  // 2.5 but not beyond it; 1e-9 absorbs rounding.
  for (const auto& line : t.trace(2.5))
    for (const auto& p : line) EXPECT_FALSE(p.x > 1.0 && p.y > 1.0 && p.x + p.y > 2.5 + 1e-9);
}

TEST(ContourTracer, DegenerateGridsGiveNothing) {
  TerrainGrid one;
  one.nx = 1;
  one.ny = 5;
  one.z.assign(5, 1.0);
  // A single column of nodes forms no cell. The result still has one entry per level, which is why
  // [0] is valid.
  EXPECT_TRUE(trace_contours(one, {0.5})[0].empty());
  TerrainGrid flat;
  flat.nx = flat.ny = 4;
  flat.z.assign(16, 2.0);
  // Nodes exactly at the level do not count as above it, so a plateau at 2.0 has no crossing.
  EXPECT_TRUE(trace_contours(flat, {2.0})[0].empty());
  TerrainGrid empty;
  EXPECT_TRUE(trace_contours(empty, {}).empty());
}

}  // namespace
}  // namespace lw

/*
 * Exercises the GEOS wrapper: building and measuring shapes, turning library errors into
 * exceptions, refusing rings that are too short, and working on several threads. Every test
 * creates its own context and makes its geometries through it. Short rings are expected to raise a
 * separate error that carries the corner count, where GEOS itself might accept them.
 */
#include "common/geos.h"

#include <thread>

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(Geos, BuildsAndMeasuresAClosedPolygon) {
  GeosContext g;
  auto poly = g.polygon({{0, 0}, {10, 0}, {10, 5}, {0, 5}});  // ring closed for us
  EXPECT_EQ(g.type_name(poly.get()), "Polygon");
  EXPECT_DOUBLE_EQ(g.area(poly.get()), 50.0);
  // Four corners plus the repeated first point that closes the ring.
  EXPECT_EQ(g.exterior(poly.get()).size(), 5u);
  auto c = g.centroid(poly.get());
  EXPECT_DOUBLE_EQ(c.x, 5.0);
  EXPECT_DOUBLE_EQ(c.y, 2.5);
}

TEST(Geos, BufferUsesTheRequestedSegmentCount) {
  GeosContext g;
  auto pt = g.point(0, 0);
  auto b16 = g.buffer(pt.get(), 1.0, 16);
  auto b8 = g.buffer(pt.get(), 1.0, 8);
  // The count is per quarter circle: 4 * 16 segments plus the closing point give 65, and 4 * 8 + 1
  // give 33.
  EXPECT_EQ(g.exterior(b16.get()).size(), 65u);
  EXPECT_EQ(g.exterior(b8.get()).size(), 33u);
}

TEST(Geos, ErrorsCarryGeosMessage) {
  GeosContext g;
  EXPECT_THROW(g.from_wkt("POLYGON((0 0, 1"), GeosError);
  EXPECT_FALSE(g.last_error().empty());
  // GEOS ends its messages with a line break; the text shown in the log and
  // the error boxes must not carry it (it left a blank line in the log).
  try {
    g.line({{1, 1}});
    ADD_FAILURE() << "a one-point line was accepted";
  } catch (const GeosError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("point array must contain"), std::string::npos) << text;
    EXPECT_NE(text.back(), '\n');
  }
}

TEST(Geos, RingsOfFewerThanFourCoordinatesAreRefused) {
  GeosContext g;
  // [a, b] closes to [a, b, a]: GEOS would take it as a ring of no area.
  const std::pair<XYList, std::size_t> shells[] = {
      {{{1, 1}}, 1}, {{{0, 0}, {5, 0}}, 2}, {{{0, 0}, {5, 0}, {0, 0}}, 2}};
  // A closing point that repeats the first is not a corner, so the third shell has three points
  // but counts as 2.
  for (const auto& [shell, corners] : shells) {
    try {
      g.polygon(shell);
      ADD_FAILURE() << shell.size() << " points were accepted";
    } catch (const RingTooShortError& e) {
      EXPECT_EQ(e.corners(), corners);
      EXPECT_EQ(std::string(e.what()), "đường bao chỉ có " + std::to_string(corners) +
                                           " đỉnh, chưa đủ 3 đỉnh để khép thành một vùng. Hãy chọn một lô có ít "
                                           "nhất 3 đỉnh, hoặc vẽ lại đường bao này trong KML.");
    }
  }
  try {
    // The shell is valid here, so the error must come from the hole, and its text has to say so.
    g.polygon({{0, 0}, {9, 0}, {9, 9}}, {{{1, 1}, {2, 1}}});
    ADD_FAILURE() << "a hole of two points was accepted";
  } catch (const RingTooShortError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("một lỗ trống của lô chỉ có 2 đỉnh", 0), 0u) << e.what();
  }
  EXPECT_EQ(g.area(g.polygon({{0, 0}, {4, 0}, {0, 4}}).get()), 8.0);
  // No points at all is not a short ring: it gives an empty polygon and no error.
  EXPECT_TRUE(g.is_empty(g.polygon({}).get()));
}

TEST(Geos, ContextsWorkSideBySideOnThreads) {
  std::vector<std::thread> threads;
  std::vector<double> areas(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &areas] {
      // A GEOS context must not be used by two threads at once, so each thread makes its own.
      GeosContext g;
      double sum = 0;
      for (int i = 0; i < 200; ++i) {
        auto b = g.buffer(g.point(i, t).get(), 1.0, 16);
        sum += g.area(b.get());
      }
      // Each thread writes only its own element of a vector sized beforehand, so no lock is
      // needed.
      areas[static_cast<size_t>(t)] = sum;
    });
  for (auto& th : threads) th.join();
  // The circles differ only in position, so the sums may differ by rounding and no more.
  for (double a : areas) EXPECT_NEAR(a, areas[0], 1e-9);
}

}  // namespace
}  // namespace lw

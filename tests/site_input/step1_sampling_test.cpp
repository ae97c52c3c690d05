/*
 * Checks how a KML outline, line or point becomes sample points, first in the sampling functions
 * and then in the batch that writes those points to a KML file. Several grid tests rebuild the
 * result with GEOS, one containment query per node, and demand an equal list, so the order and
 * rounding of the nodes count as much as which ones are kept. The line tests compare with GEOS
 * interpolation in the same way. The batch tests go through BatchRun, which supplies a temporary
 * folder, a recorded log and a fixed time mask, so file names are predictable and contents can be
 * compared with stored files.
 */
#include "site_input/step1_sampling.h"

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

#include "common/files.h"
#include "common/geos.h"
#include "support/test_support.h"

namespace lw {
namespace {

using test::data_path;
using test::read_text;
using test::TempDir;

KmlFeature feature(GeomKind kind, XYList coords, std::string name = "F") {
  KmlFeature f;
  f.name = std::move(name);
  f.kind = kind;
  f.coords = std::move(coords);
  return f;
}

// The grid nodes as the sampling forms them, filtered with GEOS's prepared
// containment one node at a time: the reference the fast sweep must match.
XYList grid_by_geos(const XYList& ring, double step_m) {
  GeosContext g;
  GeomPtr poly = g.polygon(ring);
  PreparedPtr prep = g.prepare(poly.get());
  // A longitude step holds more degrees the farther the area lies from the equator, because a
  // degree of longitude shrinks with cos(latitude). One latitude, the centroid's, serves the whole
  // area, so all rows share the same columns.
  const double lat_center = g.centroid(poly.get()).y;
  const double step_lat = step_m / 111132.0;
  const double step_lon = step_m / (111320.0 * std::cos(lat_center * (std::numbers::pi / 180.0)));
  auto b = g.bounds(poly.get());
  // Each value is formed as a + k * s. Adding s repeatedly would round differently and break the
  // exact comparison with grid_sample. For a = 0, e = 1 and s = 0.4 the ratio 2.5 gives three
  // values: 0, 0.4 and 0.8.
  auto range = [](double a, double e, double s) {
    std::vector<double> v;
    // The callers widen the bounds by one step at both ends, so e - a is the extent plus 2 * s.
    // With a negative s the ratio is positive just when the extent is under two spacings; the max
    // turns the remaining cases into an empty range.
    const double n = std::max(0.0, std::ceil((e - a) / s));
    for (int k = 0; k < n; ++k) v.push_back(a + k * s);
    return v;
  };
  XYList out;
  // The nesting fixes the order that is compared: row by row, and column by column within a row. A
  // positive step therefore runs from south to north and from west to east.
  for (double y : range(b.miny - step_lat, b.maxy + step_lat, step_lat))
    for (double x : range(b.minx - step_lon, b.maxx + step_lon, step_lon)) {
      GeomPtr p = g.point(x, y);
      // GEOS returns 1 for contained, 0 for not contained and 2 for an error, so the test against
      // 1 also leaves out a failed query. A point on the outline itself does not count as
      // contained.
      if (GEOSPreparedContains_r(g.handle(), prep.get(), p.get()) == 1) out.push_back({x, y});
    }
  // The ring's own vertices follow the nodes unfiltered, with the closing vertex repeated, so an
  // area too small for a node still has points.
  out.insert(out.end(), ring.begin(), ring.end());
  return out;
}

TEST(Step1Grid, NodeOnOutlineIsDropped) {
  // Latitude step 0.125 exactly; the rectangle is symmetric about the
  // equator so the longitude step is step/111320. Its edges pass exactly
  // through grid nodes: row -0.5 and row 0.5, column 0 and column x_right.
  const double step_m = 13891.5;
  const double s = step_m / 111320.0;
  // Written with the same operations as the node of column 5, so both are the same double. The
  // shorter 4 * s could differ in the last bit and move the edge off the node.
  const double x_right = (0.0 - s) + 5 * s;
  const XYList ring = {{0, -0.5}, {x_right, -0.5}, {x_right, 0.5}, {0, 0.5}, {0, -0.5}};
  XYList pts = grid_sample(GeomKind::Polygon, ring, step_m);
  // Rows start at -0.625, one step below the rectangle, and the seven from -0.375 to 0.375 lie
  // strictly inside. Columns 2, 3 and 4 lie strictly between 0 and x_right. That makes 21 nodes,
  // followed by the five ring vertices.
  ASSERT_EQ(pts.size(), 7u * 3u + 5u);
  // The first node is column 2 of the lowest inner row, and index 20 is column 4 of the highest,
  // which pins the row-by-row order.
  EXPECT_EQ(pts.front(), (XY{(0.0 - s) + 2 * s, -0.375}));
  EXPECT_EQ(pts[20], (XY{(0.0 - s) + 4 * s, 0.375}));
  for (size_t i = 0; i < 21; ++i) {
    EXPECT_GT(pts[i].x, 0.0);
    EXPECT_LT(pts[i].x, x_right);
    EXPECT_GT(pts[i].y, -0.5);
    EXPECT_LT(pts[i].y, 0.5);
  }
  EXPECT_EQ(XYList(pts.end() - 5, pts.end()), ring);
  EXPECT_EQ(pts, grid_by_geos(ring, step_m));
}

TEST(Step1Grid, MatchesPreparedContainmentOnAwkwardPolygons) {
  // The fixed seed repeats the same radii on each run with a given standard library. Another
  // library may draw other radii, which does no harm, since both sides of the comparison get the
  // same ring.
  std::mt19937 rng(7);
  std::vector<XYList> rings;
  // Star-shaped polygons with many vertices, some reflex.
  for (int n : {5, 17, 200}) {
    std::uniform_real_distribution<double> r(0.3, 1.0);
    XYList ring;
    for (int i = 0; i < n; ++i) {
      // The angle grows with i, so the outline goes round the centre once without crossing itself.
      // Only the radius jumps, between 0.0012 and 0.004 degrees, and that makes some corners
      // reflex.
      const double a = 2 * std::numbers::pi * i / n;
      const double rad = 0.004 * r(rng);
      ring.push_back({106.5 + rad * std::cos(a), 11.2 + rad * std::sin(a)});
    }
    ring.push_back(ring.front());
    rings.push_back(ring);
  }
  // A comb with horizontal edges, spikes touching rows and a self-crossing bow tie.
  rings.push_back({{0, 0}, {0.004, 0}, {0.004, 0.002}, {0.003, 0.002}, {0.003, 0.001}, {0.002, 0.002},
                   {0.001, 0.001}, {0.0, 0.002}, {0, 0}});
  rings.push_back({{0, 0}, {0.003, 0.003}, {0.003, 0}, {0, 0.003}, {0, 0}});
  for (const auto& ring : rings) {
    // The negative spacing checks that the range arithmetic agrees there too. A star wider and
    // higher than 600 m gets no nodes from it, so just its ring remains.
    for (double step : {3.0, 7.5, 20.0, -300.0}) {
      EXPECT_EQ(grid_sample(GeomKind::Polygon, ring, step), grid_by_geos(ring, step))
          << ring.size() << " vertices, step " << step;
    }
  }
}

TEST(Step1Grid, PolylinePointAndFailures) {
  // An open polyline is closed into an area; its vertices and the repeated
  // first one end the list.
  const XYList open = {{0, 0}, {0.002, 0}, {0.002, 0.002}};
  XYList pts = grid_sample(GeomKind::LineString, open, 50.0);
  // Guards the end() - 4 below, which would be undefined on a shorter list.
  ASSERT_GE(pts.size(), 4u);
  EXPECT_EQ(XYList(pts.end() - 4, pts.end()), (XYList{{0, 0}, {0.002, 0}, {0.002, 0.002}, {0, 0}}));
  EXPECT_EQ(pts, grid_by_geos({{0, 0}, {0.002, 0}, {0.002, 0.002}, {0, 0}}, 50.0));

  // A polygon smaller than one spacing still gives its ring.
  const XYList tiny = {{1, 1}, {1.00001, 1}, {1.00001, 1.00001}, {1, 1}};
  // The triangle's sides are 0.00001 degrees, about 1.1 m, against a spacing of 100 m, so no node
  // falls inside and the four ring vertices are the whole result.
  EXPECT_EQ(grid_sample(GeomKind::Polygon, tiny, 100.0), tiny);

  // A point area keeps only a node that coincides with it exactly. At site
  // scale the node one step past the grid's start usually does; with a
  // spacing that is coarse against the coordinates it does not.
  EXPECT_EQ(grid_sample(GeomKind::Point, {{106.1, 10.1}}, 10.0), (XYList{{106.1, 10.1}}));
  // A spacing of 1e6 m is about 9 degrees. Taking 9 from 0.3 loses low bits of 0.3 that adding 9
  // again cannot restore, so no node equals the point and the list is empty rather than an error.
  EXPECT_TRUE(grid_sample(GeomKind::Point, {{0.1, 0.3}}, 1e6).empty());

  // Two vertices enclose no area even after closing, so this is an error and not an empty result.
  EXPECT_THROW(grid_sample(GeomKind::LineString, {{0, 0}, {1, 1}}, 10.0), std::runtime_error);
  EXPECT_THROW(grid_sample(GeomKind::Polygon, tiny, 0.0), std::runtime_error);
  EXPECT_THROW(grid_sample(GeomKind::Polygon, tiny, NAN), std::runtime_error);
  EXPECT_THROW(grid_sample(GeomKind::Polygon, tiny, INFINITY), std::runtime_error);
}

TEST(Step1Grid, TooDenseGridFailsBeforeForming) {
  // About 1.1 km square at 0.01 m: 10^10 nodes; refused at once.
  const XYList ring = {{106, 10}, {106.01, 10}, {106.01, 10.01}, {106, 10.01}, {106, 10}};
  const auto start = std::chrono::steady_clock::now();
  try {
    grid_sample(GeomKind::Polygon, ring, 0.01);
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& e) {
    // The message has to carry the limit, 1000000, so a reader of the log can tell why the spacing
    // was refused.
    EXPECT_NE(std::string(e.what()).find("1000000"), std::string::npos) << e.what();
  }
  // A line of 0.01 degrees is about 1.1 km, which at 1 mm needs over a million points, so line
  // sampling has a limit as well.
  EXPECT_THROW(line_sample(GeomKind::LineString, {{106, 10}, {106.01, 10}}, 0.001), std::runtime_error);
  // The time bound covers both refusals. It would fail if the nodes were formed first and counted
  // afterwards.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(Step1Line, PointsAlongLinesMatchGeosInterpolation) {
  GeosContext g;
  struct Case {
    GeomKind kind;
    XYList coords;
    double step;
    // Expected number of points, both ends included; 0 means the count is not checked for that
    // case.
    size_t count;
  };
  const std::vector<Case> cases = {
      {GeomKind::LineString, {{106.0, 10.0}, {106.001, 10.0005}, {106.0015, 10.002}}, 25.0, 12},
      {GeomKind::LineString, {{106.0, 10.0}, {106.0001, 10.0}}, 50.0, 2},  // shorter than one spacing
      {GeomKind::LineString, {{106.0, 10.0}, {106.0001, 10.0}}, -5.0, 2},  // negative spacing
      {GeomKind::LineString, {{1, 1}, {1, 1}, {1.001, 1}, {1.001, 1}, {1.002, 1.003}}, 10.0, 0},
      {GeomKind::Polygon, {{0, 0}, {0.001, 0}, {0.001, 0.001}, {0, 0.001}, {0, 0}}, 13.0, 35},
  };
  for (const auto& c : cases) {
    XYList pts = line_sample(c.kind, c.coords, c.step);
    if (c.count) EXPECT_EQ(pts.size(), c.count);
    EXPECT_EQ(pts.front(), c.coords.front());
    EXPECT_EQ(pts.back(), c.coords.back());
    GeomPtr line = g.line(c.coords);
    // The number of equal parts, one less than the number of points: 12 points split the line into
    // 11 parts. It must not be 0, because the fractions below divide by it.
    const size_t n = pts.size() - 1;
    for (size_t i = 0; i <= n; ++i) {
      // Point i lies at the fraction i / n of the whole length, so the spacing is evened out to
      // reach the last vertex and inner vertices are not necessarily sampled. GEOS hands over a
      // geometry the caller must free, hence own().
      GeomPtr p = g.own(GEOSInterpolateNormalized_r(g.handle(), line.get(), double(i) / double(n)), "interp");
      EXPECT_EQ(pts[i], g.coords(p.get()).front()) << "point " << i << " of " << n;
    }
  }
  EXPECT_THROW(line_sample(GeomKind::Point, {{1, 1}}, 10.0), std::runtime_error);
  EXPECT_THROW(line_sample(GeomKind::LineString, {{0, 0}, {1, 1}}, 0.0), std::runtime_error);
}

TEST(Step1Names, FolderTitleAndFileName) {
  struct Case {
    const char* name;
    const char* mode;
    double step;
    const char* title;
    const char* file;
  };
  // The title keeps the name as it is and cuts the spacing towards zero: 7.5 gives 7, -3.7 gives
  // -3 and 1e-05 gives 0. The file name keeps the full spacing and cleans the name: "  a  b/c_d  "
  // loses its outer blanks and the slash, and each inner blank becomes an underscore, giving
  // a__bc_d. Of "***" nothing remains. A combining accent is dropped, while a precomposed letter
  // stays.
  const std::vector<Case> cases = {
      {"Lô A", "grid", 10.0, "Lô A_GRID_10m", "Lô_A_STEP10.0_GRID_143015.kml"},
      {"Lô A", "grid", 7.5, "Lô A_GRID_7m", "Lô_A_STEP7.5_GRID_143015.kml"},
      {"***", "line", 2.5, "***_LINE_2m", "_STEP2.5_LINE_143015.kml"},
      {"  a  b/c_d  ", "line", -3.7, "  a  b/c_d  _LINE_-3m", "a__bc_d_STEP-3.7_LINE_143015.kml"},
      {"Đồi ạ 2", "line", 1e-05, "Đồi ạ 2_LINE_0m", "Đồi_ạ_2_STEP1e-05_LINE_143015.kml"},
      {"Lo\xcc\x82 B", "grid", 5.0, "Lo\xcc\x82 B_GRID_5m", "Lo_B_STEP5.0_GRID_143015.kml"},  // decomposed accent
      {"x", "grid", 1e20, "x_GRID_100000000000000000000m", "x_STEP1e+20_GRID_143015.kml"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sampling_folder_title(c.name, c.mode, c.step), c.title);
    EXPECT_EQ(sampling_file_name(c.name, c.mode, c.step, "143015"), c.file);
  }
}

// One batch call with its surroundings. The run lambda captures this, and the log gathers over
// several runs, so a test can check that a whole sequence stayed silent.
struct BatchRun {
  TempDir dir;
  std::vector<std::string> log;
  // BatchRun does not create site.kml; the path tells the batch which folder the output folder
  // belongs beside.
  std::string kml_path() const { return path_to_utf8(dir.path() / "site.kml"); }
  fs::path folder() const { return dir.path() / path_from_utf8("Rải điểm"); }
  // The mask stands in for the clock. Two runs with the default value look like the same second,
  // which is what provokes equal file names.
  bool run(const KmlFeature& f, const std::string& mode, double step, const std::string& mask = "143015") {
    return execute_step1_batch(kml_path(), f.name, f, mode, step, [this](const std::string& t) { log.push_back(t); },
                               [mask] { return mask; });
  }
};

TEST(Step1Batch, WritesTheExpectedFilesByteForByte) {
  BatchRun b;
  const XYList ring = {{106.6001, 10.5002}, {106.6005, 10.5001}, {106.6007, 10.5004}, {106.6004, 10.5006},
                       {106.60035, 10.50035}, {106.6002, 10.5005}, {106.6001, 10.5002}};
  ASSERT_TRUE(b.run(feature(GeomKind::Polygon, ring, "Lô A & <B>"), "grid", 7.5));
  ASSERT_TRUE(b.run(feature(GeomKind::LineString, {{106.0, 10.0}, {106.001, 10.0005}, {106.0015, 10.002}},
                            "Đường 1"),
                    "line", 25.0));
  // A successful feature logs nothing here; the success line seen in the window tests comes from
  // the caller.
  EXPECT_TRUE(b.log.empty());
  EXPECT_EQ(read_text(b.folder() / path_from_utf8("Lô_A__B_STEP7.5_GRID_143015.kml")),
            read_text(data_path("kml/expected_step1_grid.kml")));
  EXPECT_EQ(read_text(b.folder() / path_from_utf8("Đường_1_STEP25.0_LINE_143015.kml")),
            read_text(data_path("kml/expected_step1_line.kml")));
  // For the independent readers of tests/checks/step1_kml_check.py.
  if (const char* out = std::getenv("LW_STEP1_SAMPLE_DIR")) {
    for (const auto& e : fs::directory_iterator(b.folder()))
      fs::copy_file(e.path(), fs::path(out) / e.path().filename(), fs::copy_options::overwrite_existing);
  }
}

// Heights inside a pond are still needed for the ground model: a plot's
// holes change nothing in its sampling file.
TEST(Step1Batch, HolesOfAPlotLeaveItsSamplingFileAsItIs) {
  BatchRun b;
  KmlFeature f = feature(GeomKind::Polygon,
                         {{106.6001, 10.5002}, {106.6005, 10.5001}, {106.6007, 10.5004}, {106.6004, 10.5006},
                          {106.60035, 10.50035}, {106.6002, 10.5005}, {106.6001, 10.5002}},
                         "Lô A & <B>");
  // The hole lies within the plot, yet the expected file is the one used for the plot without
  // holes.
  f.holes = {{{106.6003, 10.5002}, {106.6005, 10.5002}, {106.6005, 10.5004}, {106.6003, 10.5002}}};
  ASSERT_TRUE(b.run(f, "grid", 7.5));
  EXPECT_EQ(read_text(b.folder() / path_from_utf8("Lô_A__B_STEP7.5_GRID_143015.kml")),
            read_text(data_path("kml/expected_step1_grid.kml")));
}

TEST(Step1Batch, SameNameInTheSameSecondNeverReplaces) {
  BatchRun b;
  const KmlFeature f = feature(GeomKind::LineString, {{106.0, 10.0}, {106.001, 10.0}}, "L");
  ASSERT_TRUE(b.run(f, "line", 50.0));
  // Same name, mode, spacing and mask as the run before, but a line twice as long, so the two
  // files can be told apart by their last coordinate.
  ASSERT_TRUE(b.run(feature(GeomKind::LineString, {{106.0, 10.0}, {106.002, 10.0}}, "L"), "line", 50.0));
  const std::string first = read_text(b.folder() / "L_STEP50.0_LINE_143015.kml");
  const std::string second = read_text(b.folder() / "L_STEP50.0_LINE_143015_2.kml");
  EXPECT_NE(first, second);
  EXPECT_NE(first.find("106.001,10.0,0"), std::string::npos);
  EXPECT_NE(second.find("106.002,10.0,0"), std::string::npos);

  // A 300-letter name: both files written under names within 255 bytes.
  std::string n300;
  // The letter takes three bytes in UTF-8, so the name has 900 bytes while the limit of 255 counts
  // bytes, not letters.
  for (int k = 0; k < 300; ++k) n300 += "ệ";
  const KmlFeature long_named = feature(GeomKind::LineString, {{106.0, 10.0}, {106.001, 10.0}}, n300);
  ASSERT_TRUE(b.run(long_named, "line", 50.0));
  ASSERT_TRUE(b.run(long_named, "line", 50.0));
  EXPECT_TRUE(b.log.empty());
  std::size_t long_files = 0;
  for (const auto& e : fs::directory_iterator(b.folder())) {
    const std::string n = path_to_utf8(e.path().filename());
    // Skips the two "L" files written earlier into the same folder.
    if (!n.starts_with("ệ")) continue;
    // The second file needs something extra to differ from the first, and that must fit within the
    // limit too.
    EXPECT_LE(n.size(), 255u) << n;
    ++long_files;
  }
  EXPECT_EQ(long_files, 2u);
}

TEST(Step1Batch, FailuresLogOneLineAndReturnFalse) {
  struct Case {
    KmlFeature f;
    const char* mode;
    double step;
    const char* prefix;
  };
  // The first case runs without an exception but yields no points, and has its own message. The
  // others are refused by the sampling and logged with the error prefix.
  const std::vector<Case> cases = {
      {feature(GeomKind::Point, {{0.1, 0.3}}, "Mốc"), "grid", 1e6, "   ! Không tạo được điểm nào cho Mốc"},
      {feature(GeomKind::Point, {{106.1, 10.1}}, "Mốc"), "line", 10.0, "LỖI: "},
      {feature(GeomKind::LineString, {{106, 10}, {106.1, 10}}), "grid", 10.0, "LỖI: "},
      {feature(GeomKind::LineString, {{106, 10}, {106.1, 10}}), "line", 0.0, "LỖI: "},
      {feature(GeomKind::LineString, {{106, 10}, {106.1, 10}}), "line", NAN, "LỖI: "},
      {feature(GeomKind::LineString, {{106, 10}, {106.1, 10}}), "line", INFINITY, "LỖI: "},
      {feature(GeomKind::Polygon, {{106, 10}, {106.1, 10}, {106.1, 10.1}, {106, 10}}), "grid", 0.01, "LỖI: "},
  };
  for (const auto& c : cases) {
    BatchRun b;
    EXPECT_FALSE(b.run(c.f, c.mode, c.step)) << c.prefix;
    ASSERT_EQ(b.log.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a starts-with test; the text
    // after the prefix is left open.
    EXPECT_EQ(b.log[0].rfind(c.prefix, 0), 0u) << b.log[0];
    // For both point cases the output folder must not exist, which shows that sampling comes
    // before the folder is created.
    if (c.f.kind == GeomKind::Point) EXPECT_FALSE(fs::exists(b.folder()));
  }
}

TEST(Step1Batch, ALinkAtThePointFolderIsRefused) {
  // A link to a folder outside the site's folder, and one pointing nowhere:
  // the feature fails with the reason, nothing lands behind the link.
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling);
    BatchRun b;
    TempDir outside;
    // The link takes the place of the output folder before the batch runs. The dangling one
    // matters because an ordinary existence check follows links and would report nothing there.
    fs::create_directory_symlink(dangling ? outside.path() / "gone" : outside.path(), b.folder());
    EXPECT_FALSE(b.run(feature(GeomKind::LineString, {{106, 10}, {106.001, 10}}, "Đường"), "line", 10.0));
    ASSERT_EQ(b.log.size(), 1u);
    EXPECT_EQ(b.log[0].rfind("LỖI: Thư mục \"Rải điểm\" bên cạnh tệp KML là một liên kết (symbolic link)", 0), 0u)
        << b.log[0];
    // Holds for both cases: no file was written through the link, and the missing target "gone"
    // was not created.
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_TRUE(fs::is_symlink(b.folder()));
  }
}

TEST(Step1Batch, UpperCaseGridModeSamplesAlongTheLine) {
  BatchRun b;
  const XYList ring = {{0, 0}, {0.001, 0}, {0.001, 0.001}, {0, 0.001}, {0, 0}};
  // The mode is compared case-sensitively, so "GRID" takes the line branch, while title and file
  // name show the mode in capitals either way.
  ASSERT_TRUE(b.run(feature(GeomKind::Polygon, ring, "Q"), "GRID", 13.0));
  const std::string text = read_text(b.folder() / "Q_STEP13.0_GRID_143015.kml");
  EXPECT_NE(text.find("<name>Q_GRID_13m</name>"), std::string::npos);
  // 35 points along the ring, as line sampling gives.
  size_t n = 0;
  // Each placemark is one sample point, so counting the opening tags counts the points. The same
  // ring and spacing give 35 in the line test above.
  for (size_t p = text.find("<Placemark>"); p != std::string::npos; p = text.find("<Placemark>", p + 1)) ++n;
  EXPECT_EQ(n, 35u);
}

}  // namespace
}  // namespace lw

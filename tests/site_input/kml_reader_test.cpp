/*
 * Checks the path from KML text to features, notes and user messages. Small documents are built in
 * memory by kml22 and polygon_kml, read by read_kml_bytes, and compared through the short text
 * that summary makes; other tests read sample files or go through load_kml_features, which also
 * writes the log and shows the error box. Hole checking is tested both through the reader and
 * directly with check_holes. Messages are compared as Vietnamese text, so a change of wording in
 * the reader has to be made here too. Two tests also bound the time taken.
 */
#include "site_input/kml_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

#include "common/files.h"
#include "common/geos.h"
#include "site_input/kml_holes.h"
#include "support/test_support.h"

namespace lw {
namespace {

using test::data_path;
using test::shared_data_path;

// Unprefixed elements in body fall into the KML 2.2 default namespace declared here.
std::string kml22(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>" + body +
         "</Document></kml>";
}

// The count is of stored positions, so a triangle written with three positions shows as 4 once its
// ring is closed. Holes are not shown, and no features give an empty string.
std::string summary(const std::vector<KmlFeature>& fs) {
  // "name|Type|n" per feature, joined by ";".
  std::string out;
  for (const auto& f : fs) {
    if (!out.empty()) out += ";";
    out += f.name + "|" + f.type_name() + "|" + std::to_string(f.coords.size());
  }
  return out;
}

struct ReadCase {
  const char* label;
  std::string kml;
  std::string expected;  // summary()
};

TEST(KmlReader, PlacemarkRules) {
  // A Placemark gives at most one feature of each kind, in the order point, polygon, line whatever
  // the order in the file: in M the point is written last but comes out first. A ring needs four
  // positions after closing, so 0,0 1,0 0,0, closed already, has only three and is dropped. A
  // Placemark that holds another comes before it in the result.
  const std::vector<ReadCase> cases = {
      {"no name element is Layer, empty name stays empty",
       kml22("<Placemark><Point><coordinates>1,2</coordinates></Point></Placemark>"
             "<Placemark><name></name><Point><coordinates>1,2</coordinates></Point></Placemark>"
             "<Placemark><name/><Point><coordinates>1,2</coordinates></Point></Placemark>"),
       "Layer|Point|1;|Point|1;|Point|1"},
      {"three tokens with heights: polygon closed to 4, line of 3",
       kml22("<Placemark><name>P</name><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0,5 1,0,5 1,1,5"
             "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>"
             "<Placemark><name>L</name><LineString><coordinates>0,0,5 1,0,5 1,1,5</coordinates></LineString>"
             "</Placemark>"),
       "P|Polygon|4;L|LineString|3"},
      {"closed ring a b c a kept, a b a dropped",
       kml22("<Placemark><name>abca</name><Polygon><coordinates>0,0 1,0 1,1 0,0</coordinates></Polygon></Placemark>"
             "<Placemark><name>aba</name><Polygon><coordinates>0,0 1,0 0,0</coordinates></Polygon></Placemark>"),
       "abca|Polygon|4"},
      {"single-coordinate line dropped, point takes the first of three",
       kml22("<Placemark><name>l</name><LineString><coordinates>0,0</coordinates></LineString></Placemark>"
             "<Placemark><name>p</name><Point><coordinates>3,4 5,6 7,8</coordinates></Point></Placemark>"),
       "p|Point|1"},
      {"multigeometry: point then polygon, first polygon only",
       kml22("<Placemark><name>M</name><description>d</description><MultiGeometry>"
             "<Polygon><coordinates>0,0 1,0 1,1 0,0</coordinates></Polygon>"
             "<Polygon><coordinates>5,5 6,5 6,6 7,7 5,5</coordinates></Polygon>"
             "<Point><coordinates>9,9</coordinates></Point></MultiGeometry></Placemark>"),
       "M|Point|1;M|Polygon|4"},
      {"empty or missing coordinates give nothing",
       kml22("<Placemark><name>e</name><Point><coordinates>   </coordinates></Point>"
             "<LineString><coordinates/></LineString><Polygon></Polygon></Placemark>"),
       ""},
      // The older Google Earth namespaces and none are read as KML 2.2.
      {"Google Earth 2.0, 2.1 and 2.2 namespaces",
       "<kml xmlns=\"http://earth.google.com/kml/2.0\"><Placemark><name>a</name><Point><coordinates>1,2"
       "</coordinates></Point></Placemark><Folder xmlns=\"http://earth.google.com/kml/2.1\"><Placemark><name>b"
       "</name><LineString><coordinates>1,2 3,4</coordinates></LineString></Placemark></Folder>"
       "<g:Placemark xmlns:g=\"http://earth.google.com/kml/2.2\"><g:name>c</g:name><g:Polygon><g:coordinates>"
       "0,0 1,0 1,1</g:coordinates></g:Polygon></g:Placemark></kml>",
       "a|Point|1;b|LineString|2;c|Polygon|4"},
      {"no namespace", "<kml><Placemark><Point><coordinates>1,2</coordinates></Point></Placemark></kml>",
       "Layer|Point|1"},
      {"elements of another namespace are not KML",
       kml22("<Placemark><a:name xmlns:a=\"http://www.w3.org/2005/Atom\">atom</a:name><name>own</name>"
             "<Point><coordinates>1,2</coordinates></Point></Placemark>"
             "<x:Placemark xmlns:x=\"urn:other\"><Point><coordinates>1,2</coordinates></Point></x:Placemark>"),
       "own|Point|1"},
      {"deeply nested placemarks in document order",
       kml22("<Folder><Folder><Placemark><name>a</name><Point><coordinates>1,2</coordinates></Point></Placemark>"
             "</Folder></Folder><Placemark><name>b</name><Point><coordinates>1,2</coordinates></Point></Placemark>"),
       "a|Point|1;b|Point|1"},
      // A nested Placemark is read as itself: its name and geometry are not
      // taken for the Placemark around it as well.
      {"nested placemark read once, as itself",
       kml22("<Placemark><Placemark><name>in</name><Point><coordinates>1,2</coordinates></Point></Placemark>"
             "<Polygon><coordinates>0,0 1,0 1,1 0,0</coordinates></Polygon></Placemark>"
             "<Placemark><name>empty</name><Placemark><name>in2</name><LineString><coordinates>0,0 1,1"
             "</coordinates></LineString></Placemark></Placemark>"),
       "Layer|Polygon|4;in|Point|1;in2|LineString|2"},
      {"a geometry's coordinates are not sought in a nested placemark",
       kml22("<Placemark><name>o</name><Point><Placemark><name>i</name><Point><coordinates>5,6</coordinates>"
             "</Point></Placemark></Point></Placemark>"),
       "i|Point|1"},
  };
  for (const auto& c : cases) {
    KmlReadResult r = read_kml_bytes(c.kml);
    EXPECT_FALSE(r.error) << c.label << ": " << r.error.value_or("");
    EXPECT_EQ(summary(r.features), c.expected) << c.label;
  }
}

TEST(KmlReader, FeatureFieldsAndOrder) {
  KmlReadResult r = read_kml_file(path_to_utf8(data_path("kml/site_mixed.kml")));
  // The streamed text is evaluated only when the check fails, which is when error holds a value to
  // read.
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_EQ(r.features.size(), 3u);
  EXPECT_EQ(r.features[0].name, "Lô A");
  EXPECT_EQ(r.features[0].description, "Đất trồng & rẫy");
  EXPECT_EQ(r.features[0].kind, GeomKind::Polygon);
  EXPECT_EQ(r.features[0].coords.front(), (XY{106.0, 10.0}));
  EXPECT_EQ(r.features[0].coords.back(), (XY{106.0, 10.0}));
  EXPECT_EQ(r.features[1].name, "Đường lên đồi");
  EXPECT_EQ(r.features[1].description, "");
  EXPECT_EQ(r.features[1].coords, (XYList{{106.001, 10.001}, {106.004, 10.003}, {106.006, 10.007}}));
  EXPECT_EQ(r.features[2].kind, GeomKind::Point);
  EXPECT_EQ(r.features[2].coords, (XYList{{106.005, 10.004}}));
}

TEST(KmlReader, ElementTextIsDirectCharacterDataUntrimmed) {
  // Text is taken up to the first child element: the CDATA part joins the text around it, while
  // "bold" and also " tail" after the b element are left out. The spaces at both ends stay.
  KmlReadResult r = read_kml_bytes(
      kml22("<Placemark><name>  Lô <![CDATA[<B>]]> 2 <b>bold</b> tail</name>"
            "<description><![CDATA[<p>x</p>]]></description><Point><coordinates>1,2</coordinates></Point>"
            "</Placemark>"));
  ASSERT_EQ(r.features.size(), 1u);
  EXPECT_EQ(r.features[0].name, "  Lô <B> 2 ");
  EXPECT_EQ(r.features[0].description, "<p>x</p>");
}

TEST(KmlReader, CoordinateTokens) {
  struct Case {
    const char* text;
    XYList expected;
  };
  // White space separates tokens and commas separate the parts inside one; the first two parts are
  // longitude and latitude and the rest are ignored. So "1, 3,4" is the token "1,", which has no
  // latitude, followed by a good one; the 3 is not borrowed to complete the first. A bad token is
  // dropped alone and its neighbours stay.
  const std::vector<Case> cases = {
      {"1,2 3,4", {{1, 2}, {3, 4}}},
      {"\n\t1,2,0\t\t3,4,0\r\n 5,6,0\n", {{1, 2}, {3, 4}, {5, 6}}},
      {"1,north 3,4", {{3, 4}}},      // a word: skipped
      {"1, 3,4", {{3, 4}}},           // empty latitude part
      {",2 3,4", {{3, 4}}},           // empty longitude part
      {"7 3,4 8", {{3, 4}}},          // one-value tokens are skipped
      {"1e2,-2.5e-1 +.5,5.", {{100, -0.25}, {0.5, 5}}},
      {"nan,1 inf,2 1,1e999 3,4", {{3, 4}}},  // nothing non-finite
      // Nothing outside the globe either; the limits themselves are kept.
      {"180.5,1 -181,2 3,90.01 5,-91 1e300,1e300 -1e300,5 -180,90 180,-90", {{-180, 90}, {180, -90}}},
      {"1,2,3,4,5", {{1, 2}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_kml_coordinates(c.text), c.expected) << c.text;
}

// Placemarks nested as deep as the parser goes, each with a large
// description: every one is read once with its own name.
TEST(KmlReader, DeeplyNestedPlacemarksEachReadOnce) {
  const int depth = 240;
  const std::string filler(20000, 'x');
  std::string body;
  for (int k = 0; k < depth; ++k)
    body += "<Placemark><description>" + filler + "</description><Point><coordinates>" + std::to_string(k % 90) +
            ",1</coordinates></Point>";
  // Names are written on the way out, after the nested Placemarks. The innermost closes first and
  // gets p239, the outermost gets p0, so feature k must carry pk with the longitude written when
  // it was opened. The remainder by 90 keeps longitudes within the globe: 239 gives 59, where 239
  // itself would be dropped.
  for (int k = 0; k < depth; ++k) body += "<name>p" + std::to_string(depth - 1 - k) + "</name></Placemark>";
  KmlReadResult r = read_kml_bytes(kml22(body));
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_EQ(r.features.size(), static_cast<size_t>(depth));
  for (int k = 0; k < depth; ++k) {
    EXPECT_EQ(r.features[k].name, "p" + std::to_string(k));
    EXPECT_EQ(r.features[k].coords, (XYList{{static_cast<double>(k % 90), 1.0}}));
  }
}

TEST(KmlReader, FileOverTheSizeCapIsRefusedBeforeReading) {
  test::TempDir dir;
  const auto path = dir / "huge.kml";
  test::write_text(path, kml22(""));
  // Growing the file to one byte past the cap pads it with zero bytes. Those could fail to parse
  // as well, so the test looks for the size message and not just for an error.
  fs::resize_file(path, kMaxInputFileBytes + 1);
  KmlReadResult r = read_kml_file(path_to_utf8(path));
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->find("quá lớn"), std::string::npos) << *r.error;
}

// Past a cap the reading keeps nothing more and only counts, to name the
// file's count and the cap; at the caps the file is read. A point keeps one
// coordinate however many it lists; lines, outer rings and holes keep all.
TEST(KmlReader, FilesPastTheCapsAreRefusedNamingTheirCounts) {
  const std::string kml =
      kml22("<Placemark><name>p</name><Point><coordinates>1,2 3,4 5,6</coordinates></Point></Placemark>"
            "<Placemark><name>l</name><LineString><coordinates>0,0 1,1 2,2 3,3</coordinates></LineString>"
            "</Placemark><Placemark><name>v</name><Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 9,0 9,9 0,9"
            "</coordinates></LinearRing></outerBoundaryIs><innerBoundaryIs><LinearRing><coordinates>1,1 2,1 2,2 1,1"
            "</coordinates></LinearRing></innerBoundaryIs></Polygon></Placemark>");
  struct Case {
    KmlCaps caps;
    std::string error;  // empty: read whole
  };
  const std::string advice = ". Hãy tách tệp KML, chỉ giữ ranh giới, tuyến và điểm của khu đất cần dựng.";
  // The 13 coordinates are 1 for the point, 4 for the line, 4 for the outer ring and 4 for the
  // hole. The outer ring is counted as written, before closing makes it 5. Equal to the cap is
  // still accepted, and when both caps are passed both counts appear in one message.
  const std::vector<Case> cases = {
      {{3, 13}, ""},
      {{2, 13}, "tệp quá lớn để đọc: 3 Placemark, tối đa 2" + advice},
      {{3, 12}, "tệp quá lớn để đọc: 13 tọa độ, tối đa 12" + advice},
      {{1, 4}, "tệp quá lớn để đọc: 3 Placemark, tối đa 1; 13 tọa độ, tối đa 4" + advice},
  };
  for (const auto& c : cases) {
    KmlReadResult r = read_kml_bytes(kml, c.caps);
    if (c.error.empty()) {
      EXPECT_FALSE(r.error) << *r.error;
      EXPECT_EQ(summary(r.features), "p|Point|1;l|LineString|4;v|Polygon|5");
    } else {
      ASSERT_TRUE(r.error) << c.error;
      EXPECT_EQ(*r.error, c.error);
      EXPECT_TRUE(r.features.empty());
    }
  }
}

TEST(KmlReader, ParserMessageQuotingTheFileIsCut) {
  const std::string tag(5000, 'a');
  // The closing tag does not match, so the parser's message may quote the 5000-letter name; the
  // limit is in bytes, not letters.
  KmlReadResult r = read_kml_bytes("<kml xmlns=\"http://www.opengis.net/kml/2.2\"><" + tag + "></b></kml>");
  ASSERT_TRUE(r.error);
  EXPECT_LT(r.error->size(), 400u) << *r.error;
}

TEST(KmlReader, OneValueTokenInsideLineIsSkippedNotFatal) {
  KmlReadResult r = read_kml_bytes(
      kml22("<Placemark><name>a</name><Point><coordinates>1,2</coordinates></Point></Placemark>"
            "<Placemark><name>b</name><LineString><coordinates>1,2 5 3,4</coordinates></LineString></Placemark>"));
  EXPECT_FALSE(r.error);
  EXPECT_EQ(summary(r.features), "a|Point|1;b|LineString|2");
}

// Each inner ring gets its own innerBoundaryIs. The name goes in unescaped, so it must not contain
// characters that are special in XML.
std::string polygon_kml(const std::string& name, const std::string& outer, const std::vector<std::string>& inner) {
  std::string out = "<Placemark><name>" + name + "</name><Polygon><outerBoundaryIs><LinearRing><coordinates>" + outer +
                    "</coordinates></LinearRing></outerBoundaryIs>";
  for (const std::string& ring : inner)
    out += "<innerBoundaryIs><LinearRing><coordinates>" + ring + "</coordinates></LinearRing></innerBoundaryIs>";
  return out + "</Polygon></Placemark>";
}

TEST(KmlReader, InnerBoundariesBecomeHolesOfThePlot) {
  const std::string shell = "0,0 10,0 10,10 0,10 0,0";
  const std::string pond = "2,2 4,2 4,4 2,4";  // open: closed by the reader
  struct Case {
    const char* label;
    std::vector<std::string> inner;
    std::vector<XYList> holes;
    std::string note;  // a part of the one note, or empty for none
  };
  const XYList pond_ring = {{2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}};
  // Rings are judged in file order, and one note sums up what was left out of a plot. In the third
  // case 5,5 6,6 5,5 is closed but has three positions. The four rings of the fourth case cross
  // the edge at x = 10, lie outside, repeat the shell, and run along its bottom and left edges;
  // all count under the same reason. The bow tie 2,2 4,4 4,2 2,4 crosses itself at 3,3. The square
  // from 3,3 to 5,5 overlaps the pond, which came first and stays.
  const std::vector<Case> cases = {
      {"a hole is kept, closed", {pond}, {pond_ring}, ""},
      {"two holes in file order", {pond, "6,6 8,6 8,8 6,6"}, {pond_ring, {{6, 6}, {8, 6}, {8, 8}, {6, 6}}}, ""},
      {"fewer than 4 positions", {"5,5 6,6 5,5", pond}, {pond_ring}, "bỏ qua 1 ranh trong (1 có ít hơn 4 điểm)"},
      {"crossing the shell, outside it or along its edge",
       {"8,8 12,8 12,12 8,12", "20,20 21,20 21,21 20,20", "0,0 10,0 10,10 0,10 0,0", "0,0 5,0 5,5 0,5"},
       {},
       "bỏ qua 4 ranh trong (4 không nằm gọn trong ranh ngoài)"},
      {"crossing itself", {"2,2 4,4 4,2 2,4", pond}, {pond_ring}, "(1 tự cắt)"},
      {"overlapping an earlier hole", {pond, "3,3 5,3 5,5 3,5"}, {pond_ring}, "(1 chồng lên ranh trong khác)"},
  };
  for (const auto& c : cases) {
    KmlReadResult r = read_kml_bytes(kml22(polygon_kml("Lô Ao", shell, c.inner)));
    ASSERT_FALSE(r.error) << c.label;
    // Bad holes do not cost the plot its outer ring, which keeps its five positions.
    ASSERT_EQ(summary(r.features), "Lô Ao|Polygon|5") << c.label;
    EXPECT_EQ(r.features[0].holes, c.holes) << c.label;
    if (c.note.empty()) {
      EXPECT_TRUE(r.notes.empty()) << c.label;
    } else {
      ASSERT_EQ(r.notes.size(), 1u) << c.label;
      EXPECT_NE(r.notes[0].find("vùng \"Lô Ao\""), std::string::npos) << r.notes[0];
      EXPECT_NE(r.notes[0].find(c.note), std::string::npos) << r.notes[0];
    }
  }

  // Several rings in one innerBoundaryIs, and a public sample with four.
  KmlReadResult two = read_kml_bytes(kml22(
      "<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>" + shell +
      "</coordinates></LinearRing></outerBoundaryIs><innerBoundaryIs><LinearRing><coordinates>" + pond +
      "</coordinates></LinearRing><LinearRing><coordinates>6,6 8,6 8,8 6,6</coordinates></LinearRing>"
      "</innerBoundaryIs></Polygon></Placemark>"));
  ASSERT_EQ(two.features.size(), 1u);
  EXPECT_EQ(two.features[0].holes.size(), 2u);
  KmlReadResult four = read_kml_file(path_to_utf8(shared_data_path("real/kml/poly_four_inner_boundaries.kml")));
  ASSERT_EQ(four.features.size(), 1u);
  EXPECT_EQ(four.features[0].holes.size(), 4u);
  EXPECT_TRUE(four.notes.empty());
}

// A plot with thousands of ponds, one of them given twice: the reading
// stays quick (no test of every hole against every other).
TEST(KmlReader, ManyHolesAreCheckedQuickly) {
  std::vector<std::string> inner;
  // Gives 3600 squares of side 0.8, one in each unit cell, so neighbours are 0.2 apart and none
  // touch: i = 3, j = 5 spans 3.1 to 3.9 by 5.1 to 5.9.
  for (int i = 0; i < 60; ++i)
    for (int j = 0; j < 60; ++j) {
      const std::string x0 = std::to_string(i) + ".1", x1 = std::to_string(i) + ".9";
      const std::string y0 = std::to_string(j) + ".1", y1 = std::to_string(j) + ".9";
      inner.push_back(x0 + "," + y0 + " " + x1 + "," + y0 + " " + x1 + "," + y1 + " " + x0 + "," + y1);
    }
  // Index 1234 is i = 20, j = 34. The repeat is the only ring that clashes, so 3600 holes stay and
  // the note counts one.
  inner.push_back(inner[1234]);
  const std::string kml = kml22(polygon_kml("Ao", "0,0 61,0 61,61 0,61", inner));
  const auto start = std::chrono::steady_clock::now();
  KmlReadResult r = read_kml_bytes(kml);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.features.size(), 1u);
  EXPECT_EQ(r.features[0].holes.size(), 3600u);
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("(1 chồng lên ranh trong khác)"), std::string::npos) << r.notes[0];
  // Testing each of the 3601 rings against all earlier ones would take about 6.5 million geometry
  // tests.
  EXPECT_LT(ms, 3000);
}

// Thin slanted ponds whose boxes all overlap one another, with rings placed
// among them that touch a pond at a corner (kept), share a stretch of edge
// with one, cross one, lie inside one, repeat one or come within a hair of
// one (kept): each ring is judged against the rings kept before it.
TEST(KmlHoles, SlantedPondsWithOverlappingBoxes) {
  const int n = 300;
  const double dx = 0.01, w = 0.004, rise = 3.7;
  // A strip 0.004 wide that leans 1.0 to the right over a height of 3.7. Strips start 0.01 apart,
  // which leaves a gap of 0.006 between neighbours, yet each box is 1.004 wide and so overlaps the
  // boxes of the next 100 strips. Boxes alone therefore cannot settle which rings clash.
  auto pond = [&](int i) {
    const double x = 0.5 + i * dx;
    return XYList{{x, 0.5}, {x + w, 0.5}, {x + w + 1.0, 0.5 + rise}, {x + 1.0, 0.5 + rise}, {x, 0.5}};
  };
  const XYList shell = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  std::vector<XYList> inner;
  for (int i = 0; i < n; ++i) inner.push_back(pond(i));
  const XYList p7 = pond(7), p20 = pond(20), p40 = pond(40), p60 = pond(60), p80 = pond(80);
  // Far larger than the spacing of doubles near 0.5, so 0.5 - hair is a distinct coordinate; a
  // check that snapped or used a wider tolerance would take the two rings as touching.
  const double hair = 1e-12;
  struct Extra {
    XYList ring;
    bool kept;
  };
  // An edge has moved right by (y - 0.5) / rise at height y, hence the terms 0.1 / rise and 0.04 /
  // rise. At y = 0.6 the shift is about 0.027, and the ring across pond 40 sticks out 0.001 on
  // each side, well short of the neighbours 0.006 away. At y = 0.54 the shift is about 0.011, and
  // the ring in pond 60 lies 0.001 to 0.002 from the left edge of a strip 0.004 wide. The first
  // ring reuses p7[0] itself, so the two meet exactly at that corner.
  const std::vector<Extra> extras = {
      // Below pond 7, meeting it at its first corner only.
      {{p7[0], {p7[0].x - 0.002, p7[0].y - 0.1}, {p7[0].x + 0.002, p7[0].y - 0.1}, p7[0]}, true},
      // Below pond 20, along part of its bottom edge.
      {{{p20[0].x + 0.001, 0.5}, {p20[0].x + 0.003, 0.5}, {p20[0].x + 0.003, 0.4}, {p20[0].x + 0.001, 0.5}}, false},
      // Across pond 40.
      {{{p40[0].x + 0.1 / rise - 0.001, 0.6}, {p40[1].x + 0.1 / rise + 0.001, 0.6},
        {p40[1].x + 0.1 / rise + 0.001, 0.601}, {p40[0].x + 0.1 / rise - 0.001, 0.6}},
       false},
      // Inside pond 60, clear of its edges.
      {{{p60[0].x + 0.04 / rise + 0.001, 0.54}, {p60[0].x + 0.04 / rise + 0.002, 0.54},
        {p60[0].x + 0.04 / rise + 0.002, 0.5405}, {p60[0].x + 0.04 / rise + 0.001, 0.54}},
       false},
      {p80, false},
      // Below pond 80, a hair under its bottom edge.
      {{{p80[0].x, 0.5 - hair}, {p80[1].x, 0.5 - hair}, {p80[1].x, 0.45}, {p80[0].x, 0.5 - hair}}, true},
  };
  // Kept rings stay in the order given: the 300 ponds, then the two extras marked as kept.
  std::vector<XYList> expected = inner;
  for (const Extra& e : extras) {
    inner.push_back(e.ring);
    if (e.kept) expected.push_back(e.ring);
  }
  GeosContext geos;
  HoleCheck check = check_holes(geos, shell, inner);
  EXPECT_EQ(check.holes, expected);
  EXPECT_EQ(check.overlapping, 4u);
  // Equal to the overlap count, so no ring was left out for another reason.
  EXPECT_EQ(check.left_out(), 4u);

  // The same rings in reverse order: the first of each clashing pair stays.
  std::vector<XYList> reversed(inner.rbegin(), inner.rend());
  HoleCheck back = check_holes(geos, shell, reversed);
  // The same four pairs clash, but the extras now stand first, so ponds 20, 40 and 60 lose. For
  // pond 80 the two rings are equal and the result looks the same whichever goes.
  EXPECT_EQ(back.overlapping, 4u);
  ASSERT_EQ(back.holes.size(), reversed.size() - 4);
  EXPECT_EQ(back.holes.front(), reversed.front());  // the hair-apart ring
  // The ring inside pond 60 now comes first, so pond 60 goes.
  EXPECT_EQ(std::count(back.holes.begin(), back.holes.end(), p60), 0);
}

TEST(KmlReader, NotesNameWhatTheReadingLeftOut) {
  // The first Placemark keeps its first polygon and first line, leaving out two polygons and one
  // line, the 3 parts of its note. In the second, every position is outside the globe, so it gives
  // no feature at all. The third loses 181,1 but has two positions left, enough for a line.
  KmlReadResult r = read_kml_bytes(kml22(
      "<Placemark><name>Đồi</name><MultiGeometry>"
      "<Polygon><coordinates>0,0 1,0 1,1 0,0</coordinates></Polygon>"
      "<Polygon><coordinates>5,5 6,5 6,6 5,5</coordinates></Polygon>"
      "<Polygon><coordinates>7,7 8,7 8,8 7,7</coordinates></Polygon>"
      "<LineString><coordinates>0,0 1,1</coordinates></LineString>"
      "<LineString><coordinates>2,2 3,3</coordinates></LineString></MultiGeometry></Placemark>"
      "<Placemark><name>Lạc</name><Point><coordinates>200,95</coordinates></Point>"
      "<LineString><coordinates>181,1 182,2 3,91</coordinates></LineString></Placemark>"
      "<Placemark><name>Một phần</name><LineString><coordinates>181,1 1,1 2,2</coordinates></LineString>"
      "</Placemark>"));
  ASSERT_FALSE(r.error);
  EXPECT_EQ(summary(r.features), "Đồi|Polygon|4;Đồi|LineString|2;Một phần|LineString|2");
  // The third Placemark has no note: losing a position is not reported while the line itself
  // survives.
  ASSERT_EQ(r.notes.size(), 2u);
  EXPECT_NE(r.notes[0].find("\"Đồi\""), std::string::npos) << r.notes[0];
  EXPECT_NE(r.notes[0].find("bỏ qua 3 phần"), std::string::npos) << r.notes[0];
  EXPECT_NE(r.notes[1].find("bỏ qua điểm, đường của \"Lạc\""), std::string::npos) << r.notes[1];

  // The windows' reading logs the notes before the count.
  test::TempDir dir;
  const auto path = dir / "notes.kml";
  test::write_text(path, kml22(polygon_kml("Ao hở", "0,0 10,0 10,10 0,10", {"1,1 2,2"})));
  std::vector<std::string> log;
  // The ring 1,1 2,2 has only three positions after closing, so it is left out with a warning. The
  // reading still succeeds, and no error box function is passed.
  auto fs = load_kml_features(path_to_utf8(path), [&](const std::string& t) { log.push_back(t); }, {});
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0],
            "CẢNH BÁO đọc file KML: vùng \"Ao hở\" bỏ qua 1 ranh trong (1 có ít hơn 4 điểm); diện tích của vùng không "
            "trừ phần này.");
  EXPECT_EQ(log[1], "Đã tải thành công 1 đối tượng từ KML.");
}

// Stands in for the window by keeping log lines and error boxes. Both callbacks hold a pointer to
// this object, so it must outlive them and stay in place while they are used.
struct Recorded {
  std::vector<std::string> log;
  std::vector<std::pair<std::string, std::string>> boxes;
  WriteLogFn write_log() {
    return [this](const std::string& t) { log.push_back(t); };
  }
  ErrorBoxFn error_box() {
    return [this](const std::string& title, const std::string& text) { boxes.emplace_back(title, text); };
  }
};

TEST(KmlReader, LoadLogsCountOnSuccessAndNoBox) {
  Recorded rec;
  auto fs = load_kml_features(path_to_utf8(data_path("kml/site_mixed.kml")), rec.write_log(),
                              rec.error_box());
  EXPECT_EQ(fs.size(), 3u);
  EXPECT_EQ(rec.log, std::vector<std::string>{"Đã tải thành công 3 đối tượng từ KML."});
  EXPECT_TRUE(rec.boxes.empty());

  Recorded older;
  fs = load_kml_features(path_to_utf8(shared_data_path("real/kml/google_kml_samples.kml")),
                         older.write_log(), older.error_box());
  EXPECT_EQ(fs.size(), 19u);
  EXPECT_EQ(older.log, std::vector<std::string>{"Đã tải thành công 19 đối tượng từ KML."});
  EXPECT_TRUE(older.boxes.empty());
}

// A file that gives no feature opens nothing: it is shown as a failure that
// says why, never as a success of 0.
TEST(KmlReader, NoFeatureIsShownAsAFailure) {
  struct Case {
    const char* label;
    std::string kml;
    std::string message;
  };
  // The message tells a file without Placemarks from one whose Placemarks give nothing. In the
  // second case one Placemark has no geometry and the other a line of a single position, and both
  // are counted.
  const std::vector<Case> cases = {
      {"no Placemark", kml22("<Folder><name>Trống</name></Folder>"),
       "tệp không có Placemark nào (điểm, đường hay vùng). Hãy chọn tệp KML có ranh giới, tuyến hoặc điểm của khu "
       "đất."},
      {"Placemarks without usable coordinates",
       kml22("<Placemark><name>a</name></Placemark><Placemark><LineString><coordinates>1,2</coordinates>"
             "</LineString></Placemark>"),
       "tệp có 2 Placemark nhưng không có điểm, đường hay vùng nào đọc được tọa độ. Hãy kiểm tra lại tọa độ trong tệp "
       "KML."},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    const auto path = dir / "empty.kml";
    test::write_text(path, c.kml);
    Recorded rec;
    auto fs = load_kml_features(path_to_utf8(path), rec.write_log(), rec.error_box());
    EXPECT_TRUE(fs.empty()) << c.label;
    EXPECT_EQ(rec.log, std::vector<std::string>{"LỖI đọc file KML: " + c.message}) << c.label;
    ASSERT_EQ(rec.boxes.size(), 1u) << c.label;
    EXPECT_EQ(rec.boxes[0].first, "Lỗi");
    EXPECT_EQ(rec.boxes[0].second, "Không đọc được KML: " + c.message);
  }
}

TEST(KmlReader, FailuresLogAndShowTheErrorBox) {
  for (const char* rel : {"kml/malformed.kml", "kml/does_not_exist.kml"}) {
    Recorded rec;
    auto fs = load_kml_features(path_to_utf8(data_path(rel)), rec.write_log(), rec.error_box());
    EXPECT_TRUE(fs.empty()) << rel;
    ASSERT_EQ(rec.log.size(), 1u) << rel;
    ASSERT_EQ(rec.boxes.size(), 1u) << rel;
    const std::string prefix = "LỖI đọc file KML: ";
    // Searching backwards from position 0 can match only at the start, so this tests that the line
    // begins with the prefix. The rest is the reason, which the box must repeat after its own
    // opening words.
    ASSERT_EQ(rec.log[0].rfind(prefix, 0), 0u) << rec.log[0];
    const std::string message = rec.log[0].substr(prefix.size());
    EXPECT_FALSE(message.empty());
    if (std::string(rel) == "kml/malformed.kml") {
      // The first fault of the file, with its place.
      EXPECT_NE(message.find("mismatch"), std::string::npos) << message;
      EXPECT_NE(message.find("line 5"), std::string::npos) << message;
    }
    EXPECT_EQ(rec.boxes[0].first, "Lỗi");
    EXPECT_EQ(rec.boxes[0].second, "Không đọc được KML: " + message);
  }
}

TEST(KmlReader, EntityDeclarationsAreRefusedWithoutExpansion) {
  for (const char* rel : {"kml/entity_bomb.kml", "kml/external_entity.kml"}) {
    const auto start = std::chrono::steady_clock::now();
    KmlReadResult r = read_kml_file(path_to_utf8(data_path(rel)));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(r.error) << rel;
    // Looking for ENTITY makes sure the declaration is what was refused; a missing file or another
    // parse error would not pass.
    EXPECT_NE(r.error->find("ENTITY"), std::string::npos) << *r.error;
    EXPECT_TRUE(r.features.empty()) << rel;
    EXPECT_LT(ms, 2000) << rel;
  }
}

// For tests/checks/kml_read_check.py: the features of every real sample,
// one line each (name, type, number of positions), beside the file's name.
TEST(KmlReadForCheck, WritesTheFeatureLists) {
  const char* out = std::getenv("LW_KML_READ_OUT");
  if (!out) GTEST_SKIP() << "LW_KML_READ_OUT not set";
  for (const auto& entry : fs::directory_iterator(shared_data_path("real/kml"))) {
    KmlReadResult r = read_kml_file(path_to_utf8(entry.path()));
    // Stops at the first sample that fails, so the lists of samples after it are not written.
    ASSERT_FALSE(r.error) << entry.path() << ": " << *r.error;
    std::string text;
    for (const auto& f : r.features)
      text += f.name + "\t" + f.type_name() + "\t" + std::to_string(f.coords.size()) + "\n";
    // The whole file name is kept, so a.kml becomes a.kml.tsv.
    test::write_text(path_from_utf8(out) / (path_to_utf8(entry.path().filename()) + ".tsv"), text);
  }
}

TEST(KmlReader, RealSamplesReadWithIndependentCounts) {
  // Expected counts from tools/kml_feature_counts.py (ElementTree); the
  // features themselves are compared with GDAL's KML driver by
  // tests/checks/kml_read_check.py.
  struct Case {
    const char* file;
    size_t total, points, polygons, lines;
  };
  const std::vector<Case> cases = {
      {"bad_polygons_invalid_topology.kml", 3, 0, 3, 0},
      {"gdal_geometries_edge_cases.kml", 13, 4, 6, 3},
      {"ge_pro_point_stylemap.kml", 1, 1, 0, 0},
      {"ge_web_export_cascadingstyle.kml", 2, 1, 1, 0},
      {"google_kml_samples.kml", 19, 4, 9, 6},
      {"kml21_multigeometry_holes.kml", 12, 8, 2, 2},
      {"kml21_unclosed_ring_dangling_style.kml", 1, 0, 1, 0},
      {"no_namespace_osm_skimap.kml", 1119, 69, 0, 1050},
      {"poly_four_inner_boundaries.kml", 1, 0, 1, 0},
      {"us_states_multigeometry.kml", 100, 50, 50, 0},
  };
  for (const auto& c : cases) {
    KmlReadResult r = read_kml_file(path_to_utf8(shared_data_path(std::string("real/kml/") + c.file)));
    EXPECT_FALSE(r.error) << c.file << ": " << r.error.value_or("");
    size_t points = 0, polygons = 0, lines = 0;
    for (const auto& f : r.features) {
      // The conditional yields one of the three counters itself, which is then increased. Whatever
      // is neither point nor polygon counts as a line.
      ++(f.kind == GeomKind::Point ? points : f.kind == GeomKind::Polygon ? polygons : lines);
      if (f.kind == GeomKind::Polygon) {
        EXPECT_GE(f.coords.size(), 4u);
        EXPECT_EQ(f.coords.front(), f.coords.back());
      }
    }
    EXPECT_EQ(r.features.size(), c.total) << c.file;
    EXPECT_EQ(points, c.points) << c.file;
    EXPECT_EQ(polygons, c.polygons) << c.file;
    EXPECT_EQ(lines, c.lines) << c.file;
  }
}

}  // namespace
}  // namespace lw

// The KML files of the contour and planting runs: the new document, the
// merged copy of the site's KML and the step's files and messages.
#include "pipeline/kml_export.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <fstream>
#include <memory>
#include <set>

#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "common/files.h"
#include "common/numbers.h"
#include "drawing/frame.h"
#include "site_input/kml_reader.h"
#include "support/test_support.h"

namespace lw {
namespace {

// A plain linear stand-in for the run's inverse transformer: 1 m = 1e-5°.
XY fake_geo(double x, double y) { return {100.0 + x * 1e-5, 20.0 + y * 1e-5}; }

// Base input that the tests fill in. It has no features, plots, source path or output folder, so
// what a test adds is what its result shows. The fixed namemask ends up in the two output file
// names, and fake_geo makes expected degrees easy to work out: x = 3, y = 4 gives
// 100.00003,20.00004.
KmlExportInput contour_input() {
  KmlExportInput in;
  in.mode = "contour";
  in.namemask = "DuAn";
  in.timemask = "2025-03-05-140709";
  in.to_geo = fake_geo;
  return in;
}

// XPath over a written KML; the prefix "k" is the KML 2.2 namespace.
class Xml {
 public:
  // XPath 1.0 has no default namespace: an unprefixed name matches only elements in no namespace.
  // Both namespaces therefore need a prefix here, "k" for what the writer produces and "g" for
  // sources that use the older one.
  explicit Xml(const std::string& bytes) : doc_(parse_kml_xml(bytes)) {
    ctx_.reset(xmlXPathNewContext(doc_.get()));
    xmlXPathRegisterNs(ctx_.get(), BAD_CAST "k", BAD_CAST kKml22Namespace);
    xmlXPathRegisterNs(ctx_.get(), BAD_CAST "g", BAD_CAST "http://earth.google.com/kml/2.2");
  }
  // Gives the whole text below each match, attributes included, so an expression ending in @id
  // works too. libxml2 returns the content as a copy, which has to be released with xmlFree after
  // it is put into the string.
  std::vector<std::string> texts(const std::string& expr) {
    std::vector<std::string> out;
    for (xmlNode* n : nodes(expr)) {
      xmlChar* c = xmlNodeGetContent(n);
      out.emplace_back(c ? reinterpret_cast<const char*>(c) : "");
      xmlFree(c);
    }
    return out;
  }
  size_t count(const std::string& expr) { return nodes(expr).size(); }
  // "Style#id" / "Folder:name" for each child element of the first match.
  std::vector<std::string> children(const std::string& expr) {
    // Local names are compared without their namespace, so merged trees that mix two namespaces
    // can be listed as well. An element with both an id and a name reads like
    // "Placemark#s_label:Ranh", and a plain <name> child reads just "name".
    std::vector<std::string> out;
    auto hits = nodes(expr);
    if (hits.empty()) return out;
    for (xmlNode* c = hits.front()->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      std::string s = reinterpret_cast<const char*>(c->name);
      if (xmlChar* id = xmlGetProp(c, BAD_CAST "id")) {
        s += "#" + std::string(reinterpret_cast<const char*>(id));
        xmlFree(id);
      }
      // Looks one level down only and stops at the first <name>. Without that limit a folder would
      // also take the names of the placemarks inside it.
      for (xmlNode* g = c->children; g; g = g->next)
        if (g->type == XML_ELEMENT_NODE && xmlStrEqual(g->name, BAD_CAST "name")) {
          xmlChar* t = xmlNodeGetContent(g);
          s += ":" + std::string(reinterpret_cast<const char*>(t));
          xmlFree(t);
          break;
        }
      out.push_back(s);
    }
    return out;
  }

 private:
  // Freeing the result object releases the node set but not the elements in it. Those belong to
  // doc_, so the returned pointers hold as long as this Xml does. An expression that gives no node
  // set comes back as an empty list.
  std::vector<xmlNode*> nodes(const std::string& expr) {
    std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObject*)> r(
        xmlXPathEvalExpression(BAD_CAST expr.c_str(), ctx_.get()), xmlXPathFreeObject);
    std::vector<xmlNode*> out;
    if (r && r->nodesetval)
      for (int i = 0; i < r->nodesetval->nodeNr; ++i) out.push_back(r->nodesetval->nodeTab[i]);
    return out;
  }
  // Members are destroyed in reverse order, so the XPath context goes before the document it
  // points into. Keep doc_ declared first.
  XmlDocPtr doc_;
  std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContext*)> ctx_{nullptr, xmlXPathFreeContext};
};

// Pins the complete layout byte for byte: the indent, the order of styles and folders, the child
// order inside a placemark and the final line break. The other contour tests query the parsed tree
// and would not notice a change in these.
TEST(KmlExport, ContourDocumentWrittenInFull) {
  // One level with one piece of two points; lines[i] holds the pieces of levels[i]. Features keep
  // a plain pointer to the set, so it has to outlive the input.
  const ContourSet cs{{105.0}, {{{{0, 0}, {10, 0}}}}};
  auto in = contour_input();
  KmlContourFeature f{"Đồi_1", {}, &cs};
  // Floor 1 of zone 0 at 99.96 m, drawn at 102.5 m.
  f.zones.push_back({0, {{1, 99.96, {{0, 0, 102.5}, {3, 4, 102.5}}, {}}}});
  in.features.push_back(f);
  // Heights are shifted on the way out. Terrace points and their label sit 1 m above the drawn
  // height, 102.5 to 103.5, and contours 3 m above their level, 105.0 to 108.0. The label text
  // shows the floor's own height with one decimal, so 99.96 reads Z100.0m.
  const std::string expected = R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2">
  <Document>
    <Style id="s_outer">
      <LineStyle>
        <color>ff0000ff</color>
        <width>3</width>
      </LineStyle>
    </Style>
    <Style id="s_inner">
      <LineStyle>
        <color>ffff0000</color>
        <width>2</width>
      </LineStyle>
    </Style>
    <Style id="s_label">
      <IconStyle>
        <scale>0</scale>
      </IconStyle>
      <LabelStyle>
        <scale>0.8</scale>
      </LabelStyle>
    </Style>
    <Folder>
      <name>Label-Line-info</name>
      <Placemark>
        <name>Khu: Đồi_1-Lô 0-T1-Z100.0m</name>
        <styleUrl>#s_label</styleUrl>
        <Point>
          <altitudeMode>absolute</altitudeMode>
          <coordinates>100.0,20.0,103.5</coordinates>
        </Point>
      </Placemark>
    </Folder>
    <Folder>
      <name>Đối tượng: Đồi_1</name>
      <Folder>
        <name>Phân khu 0</name>
        <Placemark>
          <styleUrl>#s_outer</styleUrl>
          <LineString>
            <altitudeMode>absolute</altitudeMode>
            <coordinates>100.0,20.0,103.5 100.00003,20.00004,103.5</coordinates>
          </LineString>
        </Placemark>
      </Folder>
    </Folder>
    <Style id="s_contour">
      <LineStyle>
        <color>80ffffff</color>
        <width>1</width>
      </LineStyle>
    </Style>
    <Folder>
      <name>Duong dong muc tu nhien Đồi_1</name>
      <Placemark>
        <styleUrl>#s_contour</styleUrl>
        <name>105.0m</name>
        <LineString>
          <altitudeMode>absolute</altitudeMode>
          <coordinates>100.0,20.0,108.0 100.0001,20.0,108.0</coordinates>
        </LineString>
      </Placemark>
    </Folder>
  </Document>
</kml>
)";
  EXPECT_EQ(build_kml_bytes(in), expected);
}

TEST(KmlExport, ContourSetsWithoutTerraces) {
  // Features A and C have contours, B's contour step failed. A level with a
  // one-point piece writes only its longer pieces; every point of a level
  // sits at the level + 3 m.
  const ContourSet a{{105.0, 110.0}, {{{{0, 0}, {1, 0}}, {{5, 5}}, {{0, 1}, {1, 1}, {2, 1}}}, {}}};
  // A level below zero checks the sign in the name and the sum in the height: -2.5 is named
  // "-2.5m" and drawn at 0.5.
  const ContourSet c{{-2.5}, {{{{0, 0}, {1, 1}}}}};
  auto in = contour_input();
  in.features = {{"A", {}, &a}, {"B", {}, nullptr}, {"C", {}, &c}};
  Xml x(build_kml_bytes(in));
  // The contour style appears once, ahead of the first contour folder, however many features
  // follow. B has a null set and leaves no folder, and the terrace folders are missing because no
  // feature has zones.
  EXPECT_EQ(x.children("/k:kml/k:Document"),
            (std::vector<std::string>{"Style#s_outer", "Style#s_inner", "Style#s_label", "Folder:Label-Line-info",
                                      "Style#s_contour", "Folder:Duong dong muc tu nhien A",
                                      "Folder:Duong dong muc tu nhien C"}));
  // The label folder is written even when there is nothing to label, so its name is its single
  // child.
  EXPECT_EQ(x.count("//k:Folder[k:name='Label-Line-info']/*"), 1u);  // its name only
  EXPECT_EQ(x.texts("//k:Folder[k:name='Duong dong muc tu nhien A']/k:Placemark/k:name"),
            (std::vector<std::string>{"105.0m", "105.0m"}));
  EXPECT_EQ(x.texts("//k:Folder[k:name='Duong dong muc tu nhien A']//k:coordinates"),
            (std::vector<std::string>{"100.0,20.0,108.0 100.00001,20.0,108.0",
                                      "100.0,20.00001,108.0 100.00001,20.00001,108.0 100.00002,20.00001,108.0"}));
  EXPECT_EQ(x.texts("//k:Folder[k:name='Duong dong muc tu nhien C']/k:Placemark/k:name"),
            std::vector<std::string>{"-2.5m"});
  EXPECT_EQ(x.texts("//k:Folder[k:name='Duong dong muc tu nhien C']//k:coordinates"),
            std::vector<std::string>{"100.0,20.0,0.5 100.00001,20.00001,0.5"});

  // No feature with contours: no contour style at all.
  in.features = {{"B", {}, nullptr}};
  EXPECT_EQ(Xml(build_kml_bytes(in)).count("//k:Style[@id='s_contour']"), 0u);
}

TEST(KmlExport, TerraceBandsSplitAtPlanGapsOverFiveMetres) {
  // Columns of the table: the two edges of one floor, the number of lines expected from each, and
  // the coordinates of the label. An empty label list means that no label may be written.
  struct Case {
    const char* what;
    XYZList outer, inner;
    size_t outer_pieces, inner_pieces;
    std::vector<std::string> labels;  // label coordinates
  };
  const std::vector<Case> cases = {
      {"gaps of exactly 5.0 m stay one line", {{0, 0, 10}, {5, 0, 10}, {10, 0, 10}}, {}, 1, 0, {"100.0,20.0,11.0"}},
      {"a gap of 5.01 m starts a new line", {{0, 0, 10}, {1, 0, 10}, {6.01, 0, 10}, {7, 0, 10}}, {}, 2, 0,
       {"100.0,20.0,11.0"}},
      {"a one-point first piece draws nothing but places the label", {{3, 0, 102.5}, {10, 0, 102.5}, {11, 0, 102.5}},
       {}, 1, 0, {"100.00003,20.0,103.5"}},
      {"inner points only: an inner band, no label", {}, {{0, 0, 10}, {1, 0, 10}, {20, 0, 10}, {21, 0, 10}}, 0, 2, {}},
      {"a single outer point: a label only", {{0, 0, 10}}, {{0, 0, 10}}, 0, 0, {"100.0,20.0,11.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto in = contour_input();
    // One zone numbered 2 with one floor numbered 4 at 10.0 m. These numbers return in the folder
    // name "Phân khu 2" and in the label "Khu: F-Lô 2-T4-Z10.0m".
    in.features = {{"F", {{2, {{4, 10.0, c.outer, c.inner}}}}, nullptr}};
    Xml x(build_kml_bytes(in));
    EXPECT_EQ(x.count("//k:Folder[k:name='Phân khu 2']/k:Placemark[k:styleUrl='#s_outer']"), c.outer_pieces);
    EXPECT_EQ(x.count("//k:Folder[k:name='Phân khu 2']/k:Placemark[k:styleUrl='#s_inner']"), c.inner_pieces);
    EXPECT_EQ(x.texts("//k:Folder[k:name='Label-Line-info']//k:coordinates"), c.labels);
    EXPECT_EQ(x.count("//k:Placemark[k:name='Khu: F-Lô 2-T4-Z10.0m']"), c.labels.size());
  }
}

TEST(KmlExport, ZonesFloorsAndLabelsKeepProcessingOrder) {
  auto in = contour_input();
  const XYZList edge = {{0, 0, 1}, {1, 0, 1}};
  // Covers the sparse shapes. Zone 3 of P has no floors but still gets its folder, while Q has
  // neither zones nor contours and gets none. Floor 2 of P lacks an inner edge, which is why zone
  // 0 holds three lines and not four.
  in.features = {{"P", {{0, {{1, 1.0, edge, edge}, {2, 2.0, edge, {}}}}, {3, {}}}, nullptr},
                 {"Q", {}, nullptr},
                 {"R", {{1, {{1, 3.04, edge, {}}}}}, nullptr}};
  Xml x(build_kml_bytes(in));
  EXPECT_EQ(x.children("/k:kml/k:Document"),
            (std::vector<std::string>{"Style#s_outer", "Style#s_inner", "Style#s_label", "Folder:Label-Line-info",
                                      "Folder:Đối tượng: P", "Folder:Đối tượng: R"}));
  EXPECT_EQ(x.children("//k:Folder[k:name='Đối tượng: P']"),
            (std::vector<std::string>{"name", "Folder:Phân khu 0", "Folder:Phân khu 3"}));
  EXPECT_EQ(x.texts("//k:Folder[k:name='Phân khu 0']/k:Placemark/k:styleUrl"),
            (std::vector<std::string>{"#s_outer", "#s_inner", "#s_outer"}));
  // Labels of all features share one folder and follow the order of features, zones and floors.
  // The height is rounded to one decimal, so 3.04 reads Z3.0m.
  EXPECT_EQ(x.texts("//k:Folder[k:name='Label-Line-info']/k:Placemark/k:name"),
            (std::vector<std::string>{"Khu: P-Lô 0-T1-Z1.0m", "Khu: P-Lô 0-T2-Z2.0m", "Khu: R-Lô 1-T1-Z3.0m"}));
}

// Builds two plots. The first gets as many rows as asked for, with row i at x = i. The second has
// two rows in bed L2 whatever the bed width, so a document holds rows + 2 row lines; the counts in
// later tests depend on this.
KmlExportInput rows_input(double bed_width, int rows) {
  KmlExportInput in = contour_input();
  in.mode = "generate_straight_rows";
  in.row_params = {"#00FF00", 2.0, bed_width};
  // The centre is already in degrees and reaches the file unchanged as 105.25,21.5, unlike the row
  // points, which are metres that pass through to_geo.
  KmlPlot p{"Lô_A", "Lô A", {105.25, 21.5}, {}};
  for (int i = 1; i <= rows; ++i) {
    // With beds a label carries bed and row, "L1-H3"; without beds it is the row alone, "H3". The
    // label rules of the writer work on this text.
    const std::string label = bed_width > 0 ? "L1-H" + std::to_string(i) : "H" + std::to_string(i);
    p.rows.push_back({{{double(i), 0}, {double(i), 10}, {double(i), 20}}, label});
  }
  in.plots.push_back(p);
  in.plots.push_back({"B", "B", {105.0, 21.0}, {{{{0, 0}, {0, 5}}, "L2-H1"}, {{{1, 0}, {1, 5}}, "L2-H2"}}});
  return in;
}

TEST(KmlExport, PlantingRowsAndTheirLabels) {
  {
    // Bed mode, 12 rows in bed 1: only L1-H1 gets a label point, named L1.
    Xml x(build_kml_bytes(rows_input(3.0, 12)));
    // The styles of the rows come after the folder that uses them, one for each plot, and their
    // ids are built from the plot's cid and not from its display name.
    EXPECT_EQ(x.children("/k:kml/k:Document"),
              (std::vector<std::string>{"Style#s_outer", "Style#s_inner", "Style#s_label",
                                        "Folder:PHÂN LUỐNG HÀNG LOẠT_2025-03-05-140709", "Style#style_rows_Lô_A",
                                        "Style#style_rows_B"}));
    EXPECT_EQ(x.children("//k:Folder[k:name='PHÂN LUỐNG HÀNG LOẠT_2025-03-05-140709']"),
              (std::vector<std::string>{"name", "Folder:Nhãn Hàng - Luống (Points)", "Folder:Lô: Lô A", "Folder:Lô: B"}));
    EXPECT_EQ(x.children("//k:Folder[k:name='Lô: Lô A']"),
              (std::vector<std::string>{"name", "Placemark:TÊN LÔ: Lô A", "Folder:Hàng trồng (Lines)"}));
    EXPECT_EQ(x.texts("//k:Placemark[k:name='TÊN LÔ: Lô A']//k:coordinates"),
              std::vector<std::string>{"105.25,21.5,0"});
    EXPECT_EQ(x.count("//k:Folder[k:name='Lô: Lô A']/k:Folder/k:Placemark[k:styleUrl='#style_rows_Lô_A']"), 12u);
    // Row 12 lies at x = 12, which is 100.00012. Its points at y = 0, 10 and 20 give 20.0, 20.0001
    // and 20.0002, and rows are written at height 0.
    EXPECT_EQ(x.texts("//k:Placemark[k:name='L1-H12']//k:coordinates"),
              std::vector<std::string>{"100.00012,20.0,0 100.00012,20.0001,0 100.00012,20.0002,0"});
    EXPECT_EQ(x.texts("//k:Placemark[k:name='L1-H12']/k:LineString/*[1]"), std::vector<std::string>{"1"});
    // Twelve rows are needed to test the match on the row number: L1-H10, L1-H11 and L1-H12 also
    // begin with "L1-H1" but must not get a label of their own.
    EXPECT_EQ(x.texts("//k:Folder[k:name='Nhãn Lô_A (Points)']/k:Placemark/k:name"), std::vector<std::string>{"L1"});
    // The label point stands on the first point of the row, here (1, 0).
    EXPECT_EQ(x.texts("//k:Folder[k:name='Nhãn Lô_A (Points)']//k:coordinates"),
              std::vector<std::string>{"100.00001,20.0,0"});
    EXPECT_EQ(x.texts("//k:Folder[k:name='Nhãn B (Points)']/k:Placemark/k:name"), std::vector<std::string>{"L2"});
    EXPECT_EQ(x.texts("//k:Style[@id='style_rows_B']//k:color"), std::vector<std::string>{"ff00FF00"});
    EXPECT_EQ(x.texts("//k:Style[@id='style_rows_B']//k:width"), std::vector<std::string>{"2.0"});
  }
  {
    // No beds: every row has a label point named by its own code.
    Xml x(build_kml_bytes(rows_input(0.0, 7)));
    EXPECT_EQ(x.texts("//k:Folder[k:name='Nhãn Lô_A (Points)']/k:Placemark/k:name"),
              (std::vector<std::string>{"H1", "H2", "H3", "H4", "H5", "H6", "H7"}));
    // The display name is the part before the dash. Without beds both rows of this plot are
    // labelled, so "L2-H1" and "L2-H2" give the same name twice.
    EXPECT_EQ(x.texts("//k:Folder[k:name='Nhãn B (Points)']/k:Placemark/k:name"),
              (std::vector<std::string>{"L2", "L2"}));
  }
  {
    // Labels with blanks: the bed rule ignores them, the display name is trimmed.
    auto in = rows_input(1.0, 0);
    // The blanks in " L3 - H1 " must not hide the first row of a bed, and "L3-H11" must not pass
    // for one, so a single "L3" remains.
    in.plots = {{"C", "C", {0, 0}, {{{{0, 0}, {1, 0}}, " L3 - H1 "}, {{{0, 1}, {1, 1}}, "L3-H11"}}}};
    EXPECT_EQ(Xml(build_kml_bytes(in)).texts("//k:Folder[k:name='Nhãn C (Points)']/k:Placemark/k:name"),
              std::vector<std::string>{"L3"});
  }
}

TEST(KmlExport, RowColourIsAbgrWithCaseKept) {
  // KML wants the order alpha, blue, green, red, so the three digit pairs are turned round behind
  // a fixed ff: ff 80 00 becomes 00 80 ff. Every leading # is dropped. Short input is cut into
  // pairs in the same way, so "abc" splits into "ab" and "c" and ends as "cab", and empty input
  // leaves the alpha alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"#00FF00", "ff00FF00"}, {"#ff8000", "ff0080ff"}, {"##a1B2c3", "ffc3B2a1"}, {"123456", "ff563412"},
      {"#abc", "ffcab"},       {"", "ff"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(kml_row_color(in), out) << in;
}

TEST(KmlExport, NamesWithMarkupAndControlCharactersStayText) {
  // Mixes markup, a CDATA end, a ready-made "&amp;", two control characters, a tab, U+FFFE and a
  // byte that is not UTF-8. The control characters vanish, the tab stays, and the last two
  // together leave one U+FFFD. The "&amp;" must read back as these five characters, which needs
  // its ampersand escaped again.
  const std::string nasty = "A&B <c> \"q\" 'a' ]]> &amp; \x01\x1f\t\xef\xbf\xbe\xff end";
  const std::string kept = "A&B <c> \"q\" 'a' ]]> &amp; \t\xef\xbf\xbd end";
  auto in = rows_input(0.0, 1);
  in.timemask = nasty;
  in.plots[0].name = nasty;
  in.plots[0].rows[0].label = nasty;
  // The cid goes into an attribute value, where a bare quote would end the attribute and break the
  // document.
  in.plots[0].cid = "x\"y";
  const std::string bytes = build_kml_bytes(in);
  Xml x(bytes);
  EXPECT_EQ(x.texts("/k:kml/k:Document/k:Folder/k:name"), std::vector<std::string>{"PHÂN LUỐNG HÀNG LOẠT_" + kept});
  EXPECT_EQ(x.texts("/k:kml/k:Document/k:Folder/k:Folder[2]/k:name"), std::vector<std::string>{"Lô: " + kept});
  // Document order puts the label points first, one for the first plot and two for B, and then for
  // each plot its centre and its rows.
  EXPECT_EQ(x.texts("//k:Placemark/k:name"), (std::vector<std::string>{kept, "L2", "L2", "TÊN LÔ: " + kept, kept,
                                                                       "TÊN LÔ: B", "L2-H1", "L2-H2"}));
  // The first three styles are the fixed ones, so the fourth belongs to the first plot.
  EXPECT_EQ(x.texts("//k:Style[4]/@id"), std::vector<std::string>{"style_rows_x\"y"});
  EXPECT_EQ(bytes.find('\x01'), std::string::npos);
  EXPECT_EQ(bytes.find("&#"), std::string::npos);  // UTF-8 text, no character references

  // Contour documents build their names in other places, so the feature name is checked again in
  // the label, the terrace folder and the contour folder.
  auto cin = contour_input();
  const ContourSet cs{{1.0}, {{{{0, 0}, {1, 0}}}}};
  cin.features = {{"<&>", {{0, {{1, 1.0, {{0, 0, 1}, {1, 0, 1}}, {}}}}}, &cs}};
  Xml y(build_kml_bytes(cin));
  EXPECT_EQ(y.texts("/k:kml/k:Document/k:Folder/k:name"),
            (std::vector<std::string>{"Label-Line-info", "Đối tượng: <&>", "Duong dong muc tu nhien <&>"}));
  EXPECT_EQ(y.texts("//k:Folder[1]/k:Placemark/k:name"), std::vector<std::string>{"Khu: <&>-Lô 0-T1-Z1.0m"});
}

// ---- The merged copy.

std::string kml22_source(const std::string& documents) {
  // A small site file whose style s_outer clashes with one of the writer's own ids, so each merge
  // with it has to rename that style. The argument is placed after the first Document and may hold
  // further ones; the comment ahead of the root is there to be carried over.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
         "  <Document>\n    <name>Site</name>\n    <Style id=\"s_outer\"><LineStyle><width>9</width></LineStyle></Style>\n"
         "    <Placemark><name>Lô 1</name><Point><coordinates>1,2</coordinates></Point></Placemark>\n"
         "  </Document>\n" +
         documents + "</kml>\n";
}

TEST(KmlMerge, NewFoldersGoIntoTheFirstDocumentAndStylesAfterThem) {
  const ContourSet cs{{105.0}, {{{{0, 0}, {10, 0}}}}};
  auto in = contour_input();
  in.features = {{"A", {}, &cs}};
  const std::string merged = merge_kml_bytes(kml22_source("  <Document><name>Second</name></Document>\n"), in);
  Xml x(merged);
  // Additions are appended behind what the site already has: first one folder that wraps the new
  // folders, then the styles. Only the clashing id changes, to s_outer_2, and the second Document
  // stays as it was.
  EXPECT_EQ(x.children("/k:kml/k:Document[1]"),
            (std::vector<std::string>{"name", "Style#s_outer", "Placemark:Lô 1", "Folder:QUY HOẠCH MỚI",
                                      "Style#s_outer_2", "Style#s_inner", "Style#s_label", "Style#s_contour"}));
  EXPECT_EQ(x.children("//k:Folder[k:name='QUY HOẠCH MỚI']"),
            (std::vector<std::string>{"name", "Folder:Label-Line-info", "Folder:Duong dong muc tu nhien A"}));
  EXPECT_EQ(x.children("/k:kml/k:Document[2]"), std::vector<std::string>{"name"});
  EXPECT_EQ(x.texts("//k:Folder[k:name='Duong dong muc tu nhien A']//k:coordinates"),
            std::vector<std::string>{"100.0,20.0,108.0 100.0001,20.0,108.0"});
  // Written afresh: the declaration, the comment before the root, the root,
  // two blanks per level.
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n  <Document>\n    <name>Site</name>\n";
  EXPECT_EQ(merged.substr(0, head.size()), head);
  // The root's own declaration starts at byte 66, so a search from byte 80 finds only a repeated
  // one. Moved elements that brought their namespace along would show up here.
  EXPECT_EQ(merged.find("xmlns", 80), std::string::npos);  // one declaration serves all
  // Six blanks show that the moved folders were indented afresh, since they sit one level deeper
  // than in the document they come from.
  EXPECT_NE(merged.find("\n      <Folder>\n        <name>Label-Line-info</name>\n"), std::string::npos);
}

TEST(KmlMerge, NewStylesTakeIdsTheSiteDoesNotUse) {
  // The site already uses s_outer (a style its own placemark points at),
  // s_outer_2 (a style map) and s_label (a placemark): the new styles of
  // those names move on to free ids and the new placemarks follow them; the
  // site's elements keep theirs.
  const std::string src =
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
      "<Style id=\"s_outer\"><LineStyle><color>ff00ffff</color></LineStyle></Style>"
      "<StyleMap id=\"s_outer_2\"><Pair><key>normal</key><styleUrl>#s_outer</styleUrl></Pair></StyleMap>"
      "<Placemark id=\"s_label\"><name>Ranh</name><styleUrl>#s_outer</styleUrl></Placemark>"
      "</Document></kml>";
  const ContourSet cs{{105.0}, {{{{0, 0}, {10, 0}}}}};
  auto in = contour_input();
  // Both edges, a label and a contour are present, so each of the four fixed styles is used by at
  // least one placemark and every renamed reference can be checked.
  in.features = {{"A", {{0, {{1, 100.0, {{0, 0, 100}, {1, 0, 100}}, {{0, 1, 100}, {1, 1, 100}}}}}}, &cs}};
  Xml x(merge_kml_bytes(src, in));
  EXPECT_EQ(x.children("/k:kml/k:Document"),
            (std::vector<std::string>{"Style#s_outer", "StyleMap#s_outer_2", "Placemark#s_label:Ranh",
                                      "Folder:QUY HOẠCH MỚI", "Style#s_outer_3", "Style#s_inner", "Style#s_label_2",
                                      "Style#s_contour"}));
  // Limits the search to the merged folder, because the site's own elements also hold styleUrl
  // values.
  const std::string added = "//k:Folder[k:name='QUY HOẠCH MỚI']";
  EXPECT_EQ(x.texts(added + "//k:styleUrl"),
            (std::vector<std::string>{"#s_label_2", "#s_outer_3", "#s_inner", "#s_contour"}));
  // Colours tell the two styles apart: the new one keeps its red under the new id, and the site's
  // keeps its yellow under the old one. Swapped ids would pass a test that looked at ids alone.
  EXPECT_EQ(x.texts("//k:Style[@id='s_outer_3']//k:color"), std::vector<std::string>{"ff0000ff"});
  EXPECT_EQ(x.texts("//k:Style[@id='s_outer']//k:color"), std::vector<std::string>{"ff00ffff"});
  // Leaves out the folders to look at the site's own references: one inside the style map and one
  // in its placemark, both still pointing at s_outer.
  EXPECT_EQ(x.texts("/k:kml/k:Document/k:*[not(ancestor-or-self::k:Folder)]//k:styleUrl"),
            (std::vector<std::string>{"#s_outer", "#s_outer"}));
  // The new document itself keeps its own ids.
  Xml y(build_kml_bytes(in));
  EXPECT_EQ(y.texts("//k:styleUrl"), (std::vector<std::string>{"#s_label", "#s_outer", "#s_inner", "#s_contour"}));
}

TEST(KmlMerge, CommentsInstructionsAndDoctypeAroundTheRootStay) {
  // The DOCTYPE names an outside DTD that is never fetched.
  const std::string src =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- Khảo sát 2024 -->\n<?xml-stylesheet href=\"a.xsl\"?>\n"
      "<!DOCTYPE kml SYSTEM \"http://127.0.0.1:9/kml.dtd\">\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>S</name></Document></kml>\n<!-- hết -->\n";
  // An input without features still adds the wrapping folder, since the label folder is always
  // part of the new document.
  const std::string merged = merge_kml_bytes(src, contour_input());
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- Khảo sát 2024 -->\n<?xml-stylesheet href=\"a.xsl\"?>\n"
      "<!DOCTYPE kml SYSTEM \"http://127.0.0.1:9/kml.dtd\">\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n";
  EXPECT_EQ(merged.substr(0, head.size()), head);
  // The comment after the root has to stay outside it, on its own line, with a line break at the
  // end.
  EXPECT_TRUE(merged.ends_with("</kml>\n<!-- hết -->\n")) << merged;
  EXPECT_EQ(Xml(merged).count("//k:Folder[k:name='QUY HOẠCH MỚI']"), 1u);
}

TEST(KmlMerge, OtherNamespacesKeepTheNewElementsInKml22) {
  // Two rows in the first plot and two in the second, without beds, so each row has a label as
  // well.
  auto in = rows_input(0.0, 2);
  {
    // An older namespace: the merged folder is in the source's, the moved
    // folders and copied styles declare KML 2.2 for themselves.
    const std::string src =
        "<kml xmlns=\"http://earth.google.com/kml/2.2\"><Folder><Document><name>D</name></Document></Folder></kml>";
    Xml x(merge_kml_bytes(src, in));
    // The Document sits inside a Folder here, so the search for the first one may not stop at the
    // root's children. The steps change from g to k exactly where the moved folders begin.
    EXPECT_EQ(x.count("/g:kml/g:Folder/g:Document/g:Folder[g:name='QUY HOẠCH MỚI']/k:Folder"), 1u);
    // Three fixed styles and one for each of the two plots.
    EXPECT_EQ(x.count("/g:kml/g:Folder/g:Document/k:Style"), 5u);
    EXPECT_EQ(x.count("//k:Placemark"), 10u);  // 4 rows, 4 labels, 2 plot centres
    EXPECT_EQ(x.count("//g:Placemark"), 0u);
  }
  {
    // KML 2.2 under a prefix: the new elements use it.
    const std::string src =
        "<kml:kml xmlns:kml=\"http://www.opengis.net/kml/2.2\" xmlns=\"urn:other\"><kml:Document/></kml:kml>";
    const std::string merged = merge_kml_bytes(src, in);
    Xml x(merged);
    EXPECT_EQ(x.count("/k:kml/k:Document/k:Folder[k:name='QUY HOẠCH MỚI']/k:Folder"), 1u);
    EXPECT_EQ(x.count("//k:Placemark"), 10u);
    // XPath sees namespaces and not prefixes, so only the text shows that the new elements took
    // over the site's prefix instead of declaring the namespace again.
    EXPECT_NE(merged.find("<kml:Placemark>"), std::string::npos);
  }
}

TEST(KmlMerge, NoDocumentInTheRootsNamespaceLeavesNothingToMerge) {
  auto in = contour_input();
  // An empty result means that there is no place to merge into, which is not an error; a source
  // that cannot be read throws instead. The file step answers an empty result by copying the
  // source as it is. The three sources are a root without a namespace, a root without a Document,
  // and a Document in a foreign namespace.
  EXPECT_EQ(merge_kml_bytes("<kml><Document/></kml>", in), "");
  EXPECT_EQ(merge_kml_bytes("<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Placemark/></kml>", in), "");
  EXPECT_EQ(merge_kml_bytes("<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document xmlns=\"urn:x\"/></kml>", in),
            "");
}

TEST(KmlMerge, UnsafeOrBrokenSourcesAreRefused) {
  auto in = contour_input();
  for (const std::string name : {"kml/entity_bomb.kml", "kml/external_entity.kml", "kml/malformed.kml"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(merge_kml_bytes(test::read_text(test::data_path(name)), in), std::runtime_error);
  }
  // The loop above already demands the exception. This block looks only at its message, which has
  // to name the refused declaration so that the user can find it.
  try {
    merge_kml_bytes(test::read_text(test::data_path("kml/entity_bomb.kml")), in);
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("ENTITY"), std::string::npos) << e.what();
  }
}

TEST(KmlMerge, RealSiteFiles) {
  // Which public KML files get the new folder merged in.
  const std::vector<std::pair<std::string, bool>> files = {
      {"google_kml_samples.kml", true},       {"ge_web_export_cascadingstyle.kml", true},
      {"ge_pro_point_stylemap.kml", true},    {"kml21_multigeometry_holes.kml", true},
      {"no_namespace_osm_skimap.kml", false}, {"poly_four_inner_boundaries.kml", false},
      {"us_states_multigeometry.kml", true},
  };
  // Three rows in the first plot and two in the second make five lines, and each plot has one bed
  // and therefore one bed label.
  auto in = rows_input(3.0, 3);
  for (const auto& [name, merges] : files) {
    SCOPED_TRACE(name);
    const std::string merged = merge_kml_bytes(test::read_text(test::shared_data_path("real/kml/" + name)), in);
    EXPECT_EQ(merged.empty(), !merges);
    if (merged.empty()) continue;
    Xml x(merged);
    // The wrapping folder takes the namespace of the site file, which differs between these files,
    // so it is found by local name. What lies inside is always KML 2.2 and can use the prefix.
    const std::string added = "//*[local-name()='Folder'][*[local-name()='name']='QUY HOẠCH MỚI']";
    EXPECT_EQ(x.count(added + "/k:Folder"), 1u);
    EXPECT_EQ(x.count(added + "//k:Placemark"), 9u);  // 5 rows, 2 bed labels, 2 plot centres
  }
}

// FNV-1a, 64 bits: enough to tell one merged copy from another.
std::uint64_t fnv1a(std::string_view bytes) {
  // The loop variable is unsigned so that bytes above 0x7f enter as 128 to 255; a negative char
  // would be sign-extended and flip the upper bits. The product wraps modulo 2^64, which is well
  // defined for unsigned integers.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

TEST(KmlMerge, SameBytesAsTheWholeTreeMerge) {
  // The merged copy is written while the site's KML is read; its bytes are
  // those of the merge that held both files as trees: size and hash of that
  // merge's output for each site file (0 where nothing is merged), with the
  // rows below and with a terraced contour feature. The merge_* files hold
  // what a pass can get wrong: text after child elements (read twice), an id
  // after the first Document that moves a new style's id (read twice),
  // comments, instructions and CDATA inside elements, 34 nested folders (the
  // indent stops at 30 levels), a run of 300 blanks, xml:space, attribute
  // values with line breaks, quotes and non-ASCII text, a prefixed KML
  // namespace, a document type with an undeclared entity, Latin-1 and
  // UTF-16 files.
  static const ContourSet cs{{105.0, 106.0}, {{{{0, 0}, {10, 0}, {10, 3}}}, {{{1, 1}, {2, 2}}}}};
  // Set up to pass through the special cases of the contour writer: two levels, both terrace
  // edges, and an outer edge whose last point lies 8 m from its neighbour and so is not drawn.
  KmlExportInput contour = contour_input();
  contour.timemask = "T";
  contour.features = {{"A", {{0, {{1, 100.0, {{0, 0, 100}, {1, 0, 100}, {9, 0, 100}}, {{0, 1, 100}, {1, 1, 100}}}}}}, &cs}};
  const KmlExportInput rows = rows_input(3.0, 3);
  struct Expected {
    std::size_t size;
    std::uint64_t hash;
  };
  // The numbers depend on rows_input, contour_input and the writer's layout as much as on the
  // merge, so an intended change to one of those changes the sizes and hashes here too. The flag
  // chooses between the shared folder of public files and this project's own test data.
  const struct {
    const char* file;
    bool real;
    Expected rows, contour;
  } cases[] = {
      {"bad_polygons_invalid_topology.kml", true, {7639, 0x227925c06cefb366ull}, {5513, 0x7f0574f501b35fb8ull}},
      {"expected_step1_grid.kml", false, {10528, 0xd9d2e63ba11b6b79ull}, {8402, 0xc9a0362fce4a7773ull}},
      {"expected_step1_line.kml", false, {6366, 0xf685102feebffc4dull}, {4240, 0xc747102ec781144full}},
      {"gdal_geometries_edge_cases.kml", true, {8970, 0xe2a2319b5bed6e5full}, {6844, 0xb21675766941c00dull}},
      {"ge_pro_point_stylemap.kml", true, {5865, 0xff67452c08f151d1ull}, {3739, 0x4518d062f5bc98fbull}},
      {"ge_web_export_cascadingstyle.kml", true, {11818, 0xca4852523868be5dull}, {9692, 0x649b8c4745bf9f5full}},
      {"google_kml_samples.kml", true, {40887, 0xaf39122677f735bbull}, {38800, 0x6da80f8a3ca6a109ull}},
      {"kml21_multigeometry_holes.kml", true, {9723, 0x25f024f7a3b15cf1ull}, {7636, 0x22e0b2369020763bull}},
      {"kml21_unclosed_ring_dangling_style.kml", true, {5399, 0x7bf8758fb80de883ull}, {3312, 0x0c7394f924a71501ull}},
      {"lo_co_ao.kml", false, {5308, 0x3e4692fae7fd3650ull}, {3182, 0xdcecd1bb97d4ca7eull}},
      {"merge_latin1.kml", false, {4697, 0x2f8f54e7b284e7b1ull}, {2571, 0x6c2bc888249a38dbull}},
      {"merge_layout.kml", false, {10910, 0x1f47056d054fcc0aull}, {8782, 0x2f4d05e7ddd40de5ull}},
      {"merge_prefixed.kml", false, {3932, 0x2e32f30c986e684bull}, {2343, 0xac54102cc5ba994bull}},
      {"merge_utf16.kml", false, {4613, 0x1a2648c198ed0c07ull}, {2487, 0x6a14a8612476f005ull}},
      {"no_namespace_osm_skimap.kml", true, {0, 0}, {0, 0}},
      {"poly_four_inner_boundaries.kml", true, {0, 0}, {0, 0}},
      {"site_mixed.kml", false, {5436, 0x9b5c1026b10bd06aull}, {3310, 0x8919c87f6c971f74ull}},
      {"us_states_multigeometry.kml", true, {604379, 0xe4cefb70e7645926ull}, {602253, 0xf2d0d8e2c2d6bcf8ull}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = test::read_text(c.real ? test::shared_data_path(std::string("real/kml/") + c.file)
                                                      : test::data_path(std::string("kml/") + c.file));
    // Both pairs must have one type to stand in the same list. &rows already points to a const
    // input, and the cast brings &contour to that type.
    for (const auto& [in, want] : {std::pair{&rows, c.rows}, std::pair{static_cast<const KmlExportInput*>(&contour), c.contour}}) {
      const std::string merged = merge_kml_bytes(source, *in);
      EXPECT_EQ(merged.size(), want.size) << in->mode;
      // The hash of an empty text is the start value and not 0, so an empty merge is mapped to 0
      // to match the table.
      EXPECT_EQ(merged.empty() ? 0 : fnv1a(merged), want.hash) << in->mode;
    }
  }
}

// ---- The step: files and messages.

struct StepRun {
  std::vector<std::string> msgs;  // "kind|text"
  std::vector<std::string> files;
};

// Runs the step once and records what a user would see: the messages in order and the names in the
// output folder. The names include a source file when a test puts it in the same folder.
StepRun run_step(const KmlExportInput& in) {
  StepRun r;
  write_kml_files(in, [&](const std::string& k, const std::string& t) { r.msgs.push_back(k + "|" + t); });
  // With the error code the listing of a folder that does not exist is simply empty; without it
  // the iterator would throw and hide the messages. Sorting is needed because the order of
  // directory entries is not defined.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(in.output_folder, ec)) r.files.push_back(path_to_utf8(e.path().filename()));
  std::sort(r.files.begin(), r.files.end());
  return r;
}

// The messages and names that several tests expect. They are compared as whole strings, so the
// wording and the "kind|" part count.
const std::string kStart = "log|Đang khởi tạo KML thực địa từ dữ liệu băng thích ứng cho đa đối tượng...";
const std::string kCopying = "log|Đang sao chép và trộn dữ liệu vào nền KML gốc...";
const std::string kNoSource = "log|Không tìm thấy file gốc để sao chép bản Hybrid.";
const std::string kKml = "LOAMWRIGHT_3D_KML_DuAn.kml";
const std::string kHybrid = "HYBRID_ORIGINAL_PLUS_DuAn.kml";

TEST(KmlExportFiles, WithAndWithoutASourceFile) {
  test::TempDir dir;
  auto in = rows_input(3.0, 2);
  in.output_folder = dir / "out";
  fs::create_directories(in.output_folder);
  // No path, a path to nothing and a path to a folder all count as having no source: the step logs
  // a note, writes the new KML and reports no error.
  for (const std::string& path : std::vector<std::string>{"", path_to_utf8(dir / "gone.kml"), path_to_utf8(dir.path())}) {
    SCOPED_TRACE(path);
    in.kml_path = path;
    StepRun r = run_step(in);
    EXPECT_EQ(r.msgs, (std::vector<std::string>{kStart, "log|Đã tích hợp xong KML cho 2 lô đất.", kNoSource,
                                                "log|--- XUẤT KML THÀNH CÔNG: " + kKml + " ---"}));
    EXPECT_EQ(r.files, std::vector<std::string>{kKml});
    // Without this the next round would find the name taken and write the file with a number
    // behind it.
    fs::remove(in.output_folder / kKml);
  }
  test::write_text(dir / "site.kml", kml22_source(""));
  in.kml_path = path_to_utf8(dir / "site.kml");
  StepRun r = run_step(in);
  // The hybrid file is reported before the plain one, and the success line of the plain KML closes
  // the run.
  EXPECT_EQ(r.msgs, (std::vector<std::string>{kStart, "log|Đã tích hợp xong KML cho 2 lô đất.", kCopying,
                                              "log|--- XUẤT KML HYBRID THÀNH CÔNG: " + kHybrid + " ---",
                                              "log|--- XUẤT KML THÀNH CÔNG: " + kKml + " ---"}));
  EXPECT_EQ(r.files, (std::vector<std::string>{kHybrid, kKml}));
  EXPECT_EQ(test::read_text(in.output_folder / kKml), build_kml_bytes(in));
  EXPECT_EQ(test::read_text(in.output_folder / kHybrid), merge_kml_bytes(kml22_source(""), in));
}

TEST(KmlExportFiles, SourceWithoutNamespaceIsCopiedAsItStands) {
  test::TempDir dir;
  auto in = contour_input();
  in.output_folder = dir.path();
  // Single quotes in the declaration and the bare line breaks make any rewriting visible, so equal
  // bytes prove a plain copy.
  const std::string source = "<?xml version='1.0'?>\n<kml><Document>\n<name>x</name>\n</Document></kml>\n";
  test::write_text(dir / "site.kml", source);
  // Ten days back, so a copy that received the current time could not pass for one that kept the
  // source's.
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(240);
  fs::last_write_time(dir / "site.kml", stamp);
  in.kml_path = path_to_utf8(dir / "site.kml");
  StepRun r = run_step(in);
  // A plain copy gets no success line for the hybrid file; only the new KML is announced.
  EXPECT_EQ(r.msgs, (std::vector<std::string>{kStart, kCopying, "log|--- XUẤT KML THÀNH CÔNG: " + kKml + " ---"}));
  EXPECT_EQ(r.files, (std::vector<std::string>{kHybrid, kKml, "site.kml"}));
  EXPECT_EQ(test::read_text(dir / kHybrid), source);
  EXPECT_EQ(fs::last_write_time(dir / kHybrid), stamp);
}

TEST(KmlExportFiles, ABrokenSourceLeavesTheNewKmlAndNoCopy) {
  for (const std::string name : {"kml/malformed.kml", "kml/entity_bomb.kml"}) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    auto in = contour_input();
    in.output_folder = dir / "out";
    fs::create_directories(in.output_folder);
    in.kml_path = path_to_utf8(test::data_path(name));
    StepRun r = run_step(in);
    // Start, copying and one error. The success line for the new KML is missing although the file
    // is there, and the error text says so itself with the words in brackets.
    ASSERT_EQ(r.msgs.size(), 3u);
    EXPECT_EQ(r.msgs[0], kStart);
    EXPECT_EQ(r.msgs[1], kCopying);
    EXPECT_EQ(r.msgs[2].rfind("error|Lỗi xuất KML: Không tạo được bản Hybrid " + kHybrid + ": ", 0), 0u) << r.msgs[2];
    EXPECT_NE(r.msgs[2].find("(" + kKml + " đã ghi đầy đủ)"), std::string::npos);
    // Takes the reason from the parser instead of writing it out, so a change in its wording does
    // not break the test as long as the step passes it on in full.
    std::string why;
    try {
      parse_kml_xml(test::read_text(test::data_path(name)));
    } catch (const std::exception& e) {
      why = e.what();
    }
    EXPECT_NE(r.msgs[2].find(why), std::string::npos) << why;
    EXPECT_EQ(r.files, std::vector<std::string>{kKml});  // no plain copy, no temporary file
    EXPECT_EQ(test::read_text(in.output_folder / kKml), build_kml_bytes(in));
  }
}

TEST(KmlExportFiles, ExistingFilesAreNeverReplaced) {
  test::TempDir dir;
  auto in = contour_input();
  in.output_folder = dir.path();
  test::write_text(dir / "site.kml", kml22_source(""));
  in.kml_path = path_to_utf8(dir / "site.kml");
  test::write_text(dir / kKml, "mine");
  test::write_text(dir / kHybrid, "mine too");
  // With the plain name and _2 both taken, the hybrid file has to move on to _3, while the new KML
  // needs only _2. Each file looks for its own free number.
  test::write_text(dir / "HYBRID_ORIGINAL_PLUS_DuAn_2.kml", "and this");
  StepRun r = run_step(in);
  EXPECT_EQ(r.msgs, (std::vector<std::string>{kStart, kCopying,
                                              "log|--- XUẤT KML HYBRID THÀNH CÔNG: HYBRID_ORIGINAL_PLUS_DuAn_3.kml ---",
                                              "log|--- XUẤT KML THÀNH CÔNG: LOAMWRIGHT_3D_KML_DuAn_2.kml ---"}));
  EXPECT_EQ(test::read_text(dir / kKml), "mine");
  EXPECT_EQ(test::read_text(dir / kHybrid), "mine too");
  EXPECT_EQ(test::read_text(dir / "HYBRID_ORIGINAL_PLUS_DuAn_2.kml"), "and this");
  EXPECT_EQ(test::read_text(dir / "LOAMWRIGHT_3D_KML_DuAn_2.kml"), build_kml_bytes(in));
  EXPECT_TRUE(fs::exists(dir / "HYBRID_ORIGINAL_PLUS_DuAn_3.kml"));
}

TEST(KmlExportFiles, WritersAtOnceEachKeepTheirOwnFiles) {
  // Exports into one folder at the same time: every export's two files are
  // there, whole, under the names its messages give.
  test::TempDir dir;
  const ContourSet cs{{105.0}, {{{{0, 0}, {10, 0}}}}};
  auto in = contour_input();
  in.features = {{"A", {}, &cs}};
  in.output_folder = dir / "out";
  fs::create_directories(in.output_folder);
  test::write_text(dir / "site.kml", kml22_source(""));
  in.kml_path = path_to_utf8(dir / "site.kml");
  // Taken before the threads start, from the same input, so each written file can be compared with
  // the result of a single undisturbed run.
  const std::string kml = build_kml_bytes(in), hybrid = merge_kml_bytes(kml22_source(""), in);
  constexpr int kThreads = 8, kRounds = 6;
  std::vector<std::vector<std::string>> msgs(kThreads);
  // The threads share the input for reading, and each one writes only to its own list, which
  // already exists; that is why no lock is needed.
  test::run_at_once(kThreads, [&](int t) {
    for (int r = 0; r < kRounds; ++r)
      write_kml_files(in, [&](const std::string& k, const std::string& text) { msgs[t].push_back(k + "|" + text); });
  });
  std::set<std::string> kmls, hybrids;
  // Returns the file name from a success line, cutting the four characters of " ---" at the end.
  // Any other message gives an empty string.
  auto named = [](const std::string& m, const std::string& head) {
    return m.starts_with(head) ? m.substr(head.size(), m.size() - head.size() - 4) : std::string();
  };
  for (const auto& list : msgs)
    for (const std::string& m : list) {
      EXPECT_FALSE(m.starts_with("error|")) << m;
      if (auto n = named(m, "log|--- XUẤT KML THÀNH CÔNG: "); !n.empty()) kmls.insert(n);
      if (auto n = named(m, "log|--- XUẤT KML HYBRID THÀNH CÔNG: "); !n.empty()) hybrids.insert(n);
    }
  // The sets drop duplicates, so 8 threads with 6 rounds reach 48 names only if no two exports
  // announced the same one.
  EXPECT_EQ(kmls.size(), size_t{kThreads * kRounds});
  EXPECT_EQ(hybrids.size(), size_t{kThreads * kRounds});
  for (const std::string& n : kmls) EXPECT_EQ(test::read_text(in.output_folder / n), kml) << n;
  for (const std::string& n : hybrids) EXPECT_EQ(test::read_text(in.output_folder / n), hybrid) << n;
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(in.output_folder)) ++files;
  // Two files for each export, 96 in all. A higher count would mean that temporary files were left
  // behind.
  EXPECT_EQ(files, size_t{2 * kThreads * kRounds});
}

TEST(KmlExportFiles, AnOversizedSourceIsRefusedUnread) {
  test::TempDir dir;
  auto in = contour_input();
  in.output_folder = dir / "out";
  fs::create_directories(in.output_folder);
  test::write_text(dir / "site.kml", "");
  // One byte above the limit is the smallest size that must be refused.
  fs::resize_file(dir / "site.kml", kMaxInputFileBytes + 1);  // sparse: takes no disk space
  in.kml_path = path_to_utf8(dir / "site.kml");
  StepRun r = run_step(in);
  ASSERT_EQ(r.msgs.size(), 3u);
  EXPECT_EQ(r.msgs[2], "error|Lỗi xuất KML: Không tạo được bản Hybrid " + kHybrid + ": Tệp quá lớn: " +
                           path_to_utf8(dir / "site.kml") + " (tối đa 1 GiB) (" + kKml + " đã ghi đầy đủ)");
  EXPECT_EQ(r.files, std::vector<std::string>{kKml});
}

TEST(KmlExportFiles, AFolderThatCannotBeWrittenGivesOneError) {
  test::TempDir dir;
  auto in = contour_input();
  // The folder is never created, and the step must not create it either. The failure comes before
  // the copying message, so one error follows the start.
  in.output_folder = dir / "gone";
  StepRun r = run_step(in);
  ASSERT_EQ(r.msgs.size(), 2u);
  EXPECT_EQ(r.msgs[0], kStart);
  EXPECT_EQ(r.msgs[1].rfind("error|Lỗi xuất KML: ", 0), 0u);
  EXPECT_FALSE(fs::exists(in.output_folder));
}

// ---- Samples for the independent readers (tests/checks/kml_export_check.py).

std::string json_text(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

template <class P>
std::string json_points(const std::vector<P>& pts) {
  // Serves plan points and points with a height. The branch for z is dropped at compile time for a
  // type without that member, which an ordinary if would not allow.
  std::string out = "[";
  for (size_t i = 0; i < pts.size(); ++i) {
    if (i) out += ",";
    out += "[" + num_text(pts[i].x) + "," + num_text(pts[i].y);
    if constexpr (std::is_same_v<P, XYZ>) out += "," + num_text(pts[i].z);
    out += "]";
  }
  return out + "]";
}

// The writer's input as JSON, for the check to derive what each KML holds.
std::string json_input(const KmlExportInput& in, const std::string& dir) {
  // Row and terrace points are written as the local metres the writer received, before to_geo,
  // while plot centres are already degrees. "dir" is the name below the output root, and "source"
  // is empty for a run without a site file.
  std::string o = "{\"dir\":" + json_text(dir) + ",\"mode\":" + json_text(in.mode) +
                  ",\"timemask\":" + json_text(in.timemask) + ",\"source\":" + json_text(in.kml_path);
  o += ",\"features\":[";
  for (size_t i = 0; i < in.features.size(); ++i) {
    const auto& f = in.features[i];
    if (i) o += ",";
    o += "{\"clean_id\":" + json_text(f.clean_id) + ",\"zones\":[";
    for (size_t j = 0; j < f.zones.size(); ++j) {
      if (j) o += ",";
      o += "{\"p_idx\":" + int_text(f.zones[j].p_idx) + ",\"floors\":[";
      for (size_t k = 0; k < f.zones[j].floors.size(); ++k) {
        const auto& fl = f.zones[j].floors[k];
        if (k) o += ",";
        o += "{\"floor_idx\":" + int_text(fl.floor_idx) + ",\"z\":" + num_text(fl.z) +
             ",\"outer\":" + json_points(fl.points_outer) + ",\"inner\":" + json_points(fl.points_inner) + "}";
      }
      o += "]}";
    }
    o += "],\"contours\":";
    // A missing contour set is written as null and a present one as an object, so the reader can
    // tell a failed contour step from a set without lines. Both branches close the feature's brace
    // themselves.
    if (!f.contours) {
      o += "null}";
      continue;
    }
    o += "{\"sets\":[";
    for (size_t l = 0; l < f.contours->levels.size(); ++l) {
      if (l) o += ",";
      o += "{\"level\":" + num_text(f.contours->levels[l]) + ",\"lines\":[";
      // Levels and pieces are matched by index, so lines needs an entry for every level, even if
      // that entry is empty.
      for (size_t m = 0; m < f.contours->lines[l].size(); ++m) o += (m ? "," : "") + json_points(f.contours->lines[l][m]);
      o += "]}";
    }
    o += "]}}";
  }
  o += "],\"bed_width\":" + num_text(in.row_params.bed_width) + ",\"plots\":[";
  for (size_t i = 0; i < in.plots.size(); ++i) {
    const auto& p = in.plots[i];
    if (i) o += ",";
    o += "{\"cid\":" + json_text(p.cid) + ",\"name\":" + json_text(p.name) + ",\"center\":[" +
         num_text(p.center_gps.x) + "," + num_text(p.center_gps.y) + "],\"rows\":[";
    for (size_t r = 0; r < p.rows.size(); ++r)
      o += std::string(r ? "," : "") + "{\"label\":" + json_text(p.rows[r].label) +
           ",\"coords\":" + json_points(p.rows[r].coords) + "}";
    o += "]}";
  }
  return o + "]}";
}

// A terraced hill side in EPSG:32648 near 105.3 E, 20.8 N: contour rings,
// floors whose edges break at plan gaps, names with markup characters.
KmlExportInput sample_contour_input(const LocalFrame& frame, ContourSet& a, ContourSet& b) {
  // The caller owns both contour sets and the frame, since the features point to the sets and
  // to_geo refers to the frame. All three have to outlive the returned input.
  KmlExportInput in = contour_input();
  in.to_geo = [&frame](double x, double y) { return frame.to_geo(x, y); };
  a = {{100.0, 105.0, 110.0}, {}};
  for (double level : a.levels) {
    // Levels 100, 105 and 110 give radii of 30, 25 and 20 m.
    const double r = 130.0 - level;  // rings shrink uphill
    XYList ring;
    // Steps of 15 degrees; k = 24 returns to the start and closes the ring. The first seven points
    // then give an open quarter arc, and the single point forms a piece too short to be drawn.
    for (int k = 0; k <= 24; ++k) ring.push_back({r * std::cos(k * M_PI / 12), r * std::sin(k * M_PI / 12)});
    XYList arc(ring.begin(), ring.begin() + 7);
    a.lines.push_back({ring, arc, {{0.5, 0.5}}});
  }
  b = {{105.0}, {{{{200, 0}, {230, 10}, {260, 5}}}}};
  auto edge = [](double r, double z, double from, double to) {
    // Adding 0.1 again and again drifts a little, and the small slack keeps the last point from
    // being lost to rounding.
    XYZList pts;
    for (double t = from; t <= to + 1e-9; t += 0.1) pts.push_back({r * std::cos(t), r * std::sin(t), z});
    return pts;
  };
  KmlFloor f1{1, 102.46, edge(26, 105.46, 0.0, 1.5), edge(22, 105.46, 0.0, 1.5)};
  const XYZList far = edge(26, 105.46, 3.0, 4.0);  // more than 5 m on: a second outer line
  f1.points_outer.insert(f1.points_outer.end(), far.begin(), far.end());
  // Floor 2 has an outer edge alone and floor 3 an inner edge alone, so the sample holds a floor
  // without inner lines and one without a label.
  KmlFloor f2{2, 97.5, edge(35, 100.5, 0.5, 2.0), {}};
  KmlFloor f3{3, 93.0, {}, edge(40, 96.0, 0.0, 0.6)};
  // For the third feature a step of 0.1 rad at radius 60 is about 6 m, more than the 5 m that cuts
  // an edge. Its outer edge falls into single points and leaves a label without lines. Its contour
  // set is null as well.
  in.features = {{"Đồi_A&<\"x", {{0, {f1, f2}}, {3, {f3}}}, &a},
                 {"B", {}, &b},
                 {"C_không_đồng_mức", {{1, {{1, 90.0, edge(60, 93.0, 0.0, 0.5), {}}}}}, nullptr}};
  return in;
}

KmlExportInput sample_rows_input(const LocalFrame& frame, double bed_width) {
  // Takes only the mode and row settings from rows_input; its plots are cleared below and replaced
  // by ones placed in the real projection.
  KmlExportInput in = rows_input(bed_width, 0);
  in.to_geo = [&frame](double x, double y) { return frame.to_geo(x, y); };
  in.row_params.kml_color = "#ff8000";
  in.plots.clear();
  for (int p = 0; p < 2; ++p) {
    KmlPlot plot{"Lô_" + std::to_string(p + 1), "Lô " + std::to_string(p + 1) + " & \"chè\" <mới>",
                 frame.to_geo(p * 80.0 + 30.0, 20.0), {}};
    for (int i = 0; i < 9; ++i) {
      // Nine rows make three beds of three: i = 4 is "L2-H2" with beds and "H5" without.
      const std::string label = bed_width > 0 ? "L" + std::to_string(i / 3 + 1) + "-H" + std::to_string(i % 3 + 1)
                                              : "H" + std::to_string(i + 1);
      // Rows stand 6 m apart from x = 5 to 53, and the second plot starts 80 m further on, so the
      // plots do not overlap.
      const double x = p * 80.0 + 5.0 + i * 6.0;
      plot.rows.push_back({{{x, 0.0}, {x + 0.5, 40.0}}, label});
    }
    in.plots.push_back(plot);
  }
  return in;
}

TEST(KmlExportForCheck, WritesSamples) {
  const char* out = std::getenv("LW_KML_OUT");
  // The samples are meant for an outside check, so an ordinary test run skips this and writes
  // nothing.
  if (!out) GTEST_SKIP() << "LW_KML_OUT not set";
  const fs::path root = path_from_utf8(out);
  // Declared ahead of the inputs because their to_geo functions keep a reference to it.
  const LocalFrame frame(std::make_shared<const Transformers>("32648"), 105.3, 20.8);
  const std::string site = kml22_source("");
  std::string runs;
  // The input is taken by value because the folder and source path are filled in here. The site
  // file is written into the run's own folder, where the check can read it beside the results.
  auto run = [&](KmlExportInput in, const std::string& dir, const std::string& source) {
    in.output_folder = root / dir;
    fs::create_directories(in.output_folder);
    if (!source.empty()) {
      in.kml_path = path_to_utf8(in.output_folder / "site.kml");
      test::write_text(in.output_folder / "site.kml", source);
    }
    StepRun r = run_step(in);
    // In a lambda this ends only the current call. The failed run is then missing from the JSON
    // while the later ones still go ahead.
    ASSERT_EQ(r.msgs.back(), "log|--- XUẤT KML THÀNH CÔNG: " + kKml + " ---");
    runs += (runs.empty() ? "" : ",") + json_input(in, dir);
  };
  // Filled by sample_contour_input and kept here, since the features only point to them while the
  // run writes its files.
  ContourSet a, b;
  run(sample_contour_input(frame, a, b), "contour", site);
  run(sample_rows_input(frame, 3.0), "rows_beds", test::read_text(test::shared_data_path("real/kml/google_kml_samples.kml")));
  run(sample_rows_input(frame, 0.0), "rows_no_beds", "");
  // The frame's offsets and EPSG code are stored beside the runs because the points in them are
  // local to that frame.
  test::write_text(root / "input.json", "{\"epsg\":\"32648\",\"dx\":" + num_text(frame.dx()) + ",\"dy\":" +
                                            num_text(frame.dy()) + ",\"runs\":[" + runs + "]}");
}

}  // namespace
}  // namespace lw

#include "drawing/stroke_text.h"

#include <gtest/gtest.h>

#include <regex>

namespace lw {
namespace {

struct Poly {
  XYList pts;
  std::string layer;
  int color;
};

std::vector<Poly> polylines(const dxf::Document& doc, const dxf::Space& space) {
  std::vector<Poly> out;
  for (const auto& r : space.records()) {
    if (r.kind != dxf::Space::Kind::LwPolyline) continue;
    Poly p{{}, doc.entity_layer_names()[r.layer], r.color};
    const double* c = space.coords(r);
    for (uint32_t i = 0; i < r.count; ++i) p.pts.push_back({c[2 * i], c[2 * i + 1]});
    out.push_back(p);
  }
  return out;
}

void expect_points(const XYList& got, const XYList& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << "vertex " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << "vertex " << i;
  }
}

size_t stroke_count(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if (const Glyph* g = vector_font().find(static_cast<unsigned char>(c))) n += g->strokes.size();
  return n;
}

TEST(VectorText, PlacesScaledGlyphsAtFixedAdvances) {
  dxf::Document doc;
  dxf::Space& block = doc.add_block("MARK");
  draw_vector_text("a1", {10, 20, 5}, 2.0, block, "NAME_TAG", vector_font());
  auto polys = polylines(doc, block);
  ASSERT_EQ(polys.size(), 3u);  // A: two strokes, 1: one
  expect_points(polys[0].pts, {{10, 20}, {10, 22}, {11, 22}, {11, 20}});
  expect_points(polys[1].pts, {{10, 21}, {11, 21}});
  expect_points(polys[2].pts, {{11.9, 20}, {11.9, 22}});  // next origin 10 + 0.7 x 2
  for (const auto& p : polys) {
    EXPECT_EQ(p.layer, "NAME_TAG");
    EXPECT_EQ(p.color, 2);
  }
}

TEST(VectorText, CharactersWithoutGlyphsLeaveAGap) {
  // Blank, colon, J, underscore, accented letter, parenthesis: no strokes,
  // one advance each; the 7 after them starts 6 advances on.
  dxf::Document doc;
  draw_vector_text(" :J_É(7", {0, 0, 0}, 1.0, doc.modelspace(), "L", vector_font());
  auto polys = polylines(doc, doc.modelspace());
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_NEAR(polys[0].pts[0].x, 6 * 0.7, 1e-12);
  dxf::Document empty;
  draw_vector_text("", {0, 0, 0}, 1.0, empty.modelspace(), "L", vector_font());
  EXPECT_EQ(empty.modelspace().entity_count(), 0u);
}

class PathText : public ::testing::Test {
 protected:
  GeosContext geos;
  dxf::Document doc;
  RunRandom random{42};

  std::string draw(std::string_view text, const XYList& path, XY start, double char_h = 1.0,
                   std::optional<double> z = 3.0, double offset = 0.5) {
    auto line = geos.line(path);
    return draw_text_on_path(text, geos, line.get(), start, z, char_h, offset, doc.modelspace(), doc, "3D_LINE_INFO",
                             vector_font(), random);
  }
  std::vector<Poly> strokes(const std::string& block) { return polylines(doc, doc.block(block)); }
};

TEST_F(PathText, LeftToRightGlyphsStandOffsetToTheLeft) {
  const std::string name = draw("ab", {{0, 0}, {10, 0}}, {0, 0});
  EXPECT_TRUE(std::regex_match(name, std::regex("GRP_AB_[0-9a-f]{4}"))) << name;
  auto polys = strokes(name);
  ASSERT_EQ(polys.size(), stroke_count("AB"));
  expect_points(polys[0].pts, {{0, 0.5}, {0, 1.5}, {0.5, 1.5}, {0.5, 0.5}});
  EXPECT_NEAR(polys[2].pts[0].x, 0.7, 1e-12);  // B one advance on
  EXPECT_EQ(polys[0].color, 2);
  EXPECT_EQ(polys[0].layer, "3D_LINE_INFO");

  // One reference at (0, 0, z) on the layer, nothing else set.
  const auto& msp = doc.modelspace();
  ASSERT_EQ(msp.entity_count(), 1u);
  const auto& ins = msp.records()[0];
  EXPECT_EQ(ins.kind, dxf::Space::Kind::Insert);
  EXPECT_EQ(ins.color, dxf::kByLayer);
  EXPECT_EQ(doc.entity_layer_names()[ins.layer], "3D_LINE_INFO");
  const double* c = msp.coords(ins);
  EXPECT_EQ((std::vector<double>(c, c + 7)), (std::vector<double>{0, 0, 3, 1, 1, 1, 0}));
}

TEST_F(PathText, StraightUpCountsAsLeftToRight) {
  auto polys = strokes(draw("1", {{0, 0}, {0, 10}}, {0, 0}));
  // Turned 90 degrees: the glyph's up points to -x, offset to the left (-x).
  expect_points(polys[0].pts, {{-0.5, 0.25}, {-1.5, 0.25}});
}

TEST_F(PathText, RightToLeftStretchesReadLeftToRight) {
  // The line runs west: glyphs stand upright on its right-hand (north) side
  // and the characters are laid so that the label reads A then B eastwards.
  auto polys = strokes(draw("AB", {{10, 0}, {0, 0}}, {10, 0}));
  ASSERT_EQ(polys.size(), 3u);
  // B takes the first place (x = 10), A the second (x = 9.3).
  expect_points(polys[0].pts, {{10, 0.5}, {10, 1.5}, {10.4, 1.5}, {10.5, 1.2}, {10.4, 1.0}, {10, 1.0},
                               {10.4, 1.0}, {10.5, 0.8}, {10.4, 0.5}, {10, 0.5}});
  expect_points(polys[1].pts, {{9.3, 0.5}, {9.3, 1.5}, {9.8, 1.5}, {9.8, 0.5}});
}

TEST_F(PathText, CharactersBeyondTheEndAreDropped) {
  // Length 1.4: places at 0, 0.7 and 1.4; the fourth (2.1) is beyond the end.
  // The place at exactly the end is drawn along +x, both of its points coinciding.
  auto polys = strokes(draw("IIII", {{0, 0}, {0.7, 0}, {0.7, 0.7}}, {0, 0}));
  ASSERT_EQ(polys.size(), 3u);
  expect_points(polys[2].pts, {{0.95, 1.2}, {0.95, 2.2}});

  // A start beyond the end projects onto the end: one character only.
  EXPECT_EQ(strokes(draw("HH", {{0, 0}, {5, 0}}, {50, 3})).size(), stroke_count("H"));
  // A start beside the line begins at its nearest point.
  auto side = strokes(draw("1", {{0, 0}, {5, 0}}, {2, 7}));
  expect_points(side[0].pts, {{2.25, 0.5}, {2.25, 1.5}});
}

TEST_F(PathText, LabelBlockNamesAndHeights) {
  const std::string name = draw("Lô 5: 1.2 ha", {{0, 0}, {100, 0}}, {0, 0});
  EXPECT_TRUE(std::regex_match(name, std::regex("GRP_LO_5__1_2_HA_[0-9a-f]{4}"))) << name;
  auto polys = strokes(name);
  EXPECT_EQ(polys.size(), stroke_count("LO51.2HA"));
  EXPECT_NEAR(polys.back().pts[0].x, 11 * 0.7, 1e-9);  // A is the 12th character

  // Empty text: an empty block, still referenced.
  const std::string empty = draw("", {{0, 0}, {1, 0}}, {0, 0});
  EXPECT_TRUE(std::regex_match(empty, std::regex("GRP__[0-9a-f]{4}"))) << empty;
  EXPECT_EQ(doc.block(empty).entity_count(), 0u);

  // Without a height the label takes the line's first height (0 in plan).
  auto line3 = geos.line3({{0, 0, 12.5}, {10, 0, 14}});
  draw_text_on_path("X", geos, line3.get(), {0, 0}, std::nullopt, 1, 0.5, doc.modelspace(), doc, "L", vector_font(),
                    random);
  draw("X", {{0, 0}, {10, 0}}, {0, 0}, 1.0, std::nullopt);
  const auto& msp = doc.modelspace();
  ASSERT_EQ(msp.entity_count(), 4u);
  EXPECT_EQ(msp.coords(msp.records()[2])[2], 12.5);
  EXPECT_EQ(msp.coords(msp.records()[3])[2], 0.0);
}

TEST_F(PathText, SameDigitsNeverShareABlock) {
  RunRandom twin = random;  // the same digits come up again
  const std::string first = draw("Băng 1", {{0, 0}, {10, 0}}, {0, 0});
  const size_t first_strokes = doc.block(first).entity_count();
  auto line = geos.line({{0, 0}, {10, 0}});
  const std::string second = draw_text_on_path("Băng 1", geos, line.get(), {0, 0}, 0.0, 1.0, 0.5, doc.modelspace(),
                                               doc, "L", vector_font(), twin);
  EXPECT_NE(first, second);
  EXPECT_EQ(doc.block(first).entity_count(), first_strokes);
  EXPECT_EQ(doc.block(second).entity_count(), first_strokes);
}

}  // namespace
}  // namespace lw

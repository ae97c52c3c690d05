/*
 * Pins down the glyph table of the stroke font: its keys in iteration order, the unit box that
 * strokes stay in, and the null result for characters it lacks.
 */
#include "drawing/vector_font.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(VectorFont, HoldsTheThirtyNineGlyphsInsideTheUnitBox) {
  const VectorFont& font = vector_font();
  std::u32string keys;
  for (const auto& [ch, glyph] : font.entries()) {
    keys.push_back(ch);
    for (const XYList& stroke : glyph.strokes) {
      EXPECT_GE(stroke.size(), 2u) << static_cast<char>(ch);
      for (const XY& p : stroke) {
        EXPECT_TRUE(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1) << static_cast<char>(ch);
      }
    }
  }
  EXPECT_EQ(keys, U"0123456789ABCDEFGHIKLMNOPQRSTUVWXYZ-./ ");
  EXPECT_TRUE(font.find(U' ')->strokes.empty());
  // Lookup is exact, with no folding of case or accents, so callers must convert text first. A
  // blank is found but has no strokes.
  for (char32_t missing : {U'J', U'a', U'_', U':', U'(', U'É', U'đ', U'\0'}) EXPECT_EQ(font.find(missing), nullptr);
  EXPECT_EQ(font.find(U'0')->strokes, font.find(U'O')->strokes);
  EXPECT_EQ(font.find(U'1')->strokes, font.find(U'I')->strokes);
  EXPECT_EQ(font.find(U'H')->strokes.size(), 3u);
}

}  // namespace
}  // namespace lw

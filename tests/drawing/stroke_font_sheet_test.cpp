// A sheet of every glyph of the stroke font and of labels along bent lines,
// written like the DXF sample (LW_DXF_SAMPLE_DIR) so that the check script
// loads it too and a person can render it to look at the letters.
#include <gtest/gtest.h>

#include <cstdlib>

#include "drawing/stroke_text.h"
#include "drawing/vector_font.h"
#include "common/files.h"
#include "support/test_support.h"

namespace lw {
namespace {

TEST(DxfSample, StrokeFontSheet) {
  test::TempDir scratch;
  fs::path dir = scratch.path();
  if (const char* env = std::getenv("LW_DXF_SAMPLE_DIR")) dir = path_from_utf8(env);
  fs::create_directories(dir);

  dxf::Document doc;
  const VectorFont& font = vector_font();
  ASSERT_EQ(font.size(), 39u);
  // Every glyph in table order, 13 to a row, each over its cell outline.
  doc.add_layer("GLYPH_CELLS", 8);
  int i = 0;
  for (const auto& [ch, glyph] : font.entries()) {
    const double x = (i % 13) * 1.6, y = -(i / 13) * 2.5;
    char32_t s[2] = {ch, 0};
    std::string text;
    for (char32_t c : std::u32string(s)) text.push_back(static_cast<char>(c));
    draw_vector_text(text, {x, y, 0}, 2.0, doc.modelspace(), "GLYPHS", font);
    const XY cell[] = {{x - 0.15, y - 0.15}, {x + 1.15, y - 0.15}, {x + 1.15, y + 2.15}, {x - 0.15, y + 2.15}};
    doc.modelspace().add_lwpolyline(cell, true, {.layer = "GLYPH_CELLS"});
    ++i;
  }
  draw_vector_text("DOI CHE 1/2 - LO 5.3 KM", {0, -9, 0}, 1.2, doc.modelspace(), "GLYPHS", font);

  // Labels along a bent line that runs east, north, then west and south.
  GeosContext geos;
  RunRandom random(7);
  const XYList path = {{0, -30}, {14, -30}, {20, -24}, {20, -18}, {6, -18}, {0, -24}};
  doc.modelspace().add_lwpolyline(path, false, {.layer = "PATH"});
  auto line = geos.line(path);
  draw_text_on_path("Băng 12 - Đồi chè phía bắc / 3.5 m", geos, line.get(), {0, -30}, 0.0, 1.0, 0.3,
                    doc.modelspace(), doc, "3D_LINE_INFO", font, random);
  // A line that runs west all along: the label must still read left to right.
  const XYList west = {{30, -40}, {0, -40}};
  doc.modelspace().add_lwpolyline(west, false, {.layer = "PATH"});
  auto west_line = geos.line(west);
  draw_text_on_path("Lô 7 - hướng tây", geos, west_line.get(), {30, -40}, 0.0, 1.5, 0.3, doc.modelspace(), doc,
                    "3D_LINE_INFO", font, random);
  doc.save(dir / "stroke_font.dxf");
}

}  // namespace
}  // namespace lw

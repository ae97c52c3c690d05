#pragma once
// Stroke text: texts drawn as line work with the run's stroke font, one
// light-weight polyline (colour 2) per glyph stroke. A glyph fills a cell
// 0.5 x char_h wide and char_h high; each character, drawn or not, advances
// 0.7 x char_h. Neither routine creates a layer.
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "drawing/vector_font.h"
#include "common/geometry_types.h"
#include "common/geos.h"
#include "dxf/document.h"

namespace lw {

// The random source of one build run (seeded once per run; tests seed it).
using RunRandom = std::mt19937_64;

// Writes `text`, upper-cased (accents kept, so accented letters have no
// glyph), left to right from `start_pt` (bottom-left corner of the first
// glyph cell; z unused) into `target`, a model space or block.
void draw_vector_text(std::string_view text, const XYZ& start_pt, double char_h, dxf::Space& target,
                      std::string_view layer, const VectorFont& font);

// Lays `text`, accents removed and upper-cased, along the plan geometry of
// the line `path_geom` from the point of the line nearest to `start_xy`,
// each character turned to the line's direction where it stands and lifted
// `offset_h` off the line (to its left; on stretches running right to left,
// to its right with the glyphs turned upright, so that such a stretch reads
// from left to right too). Characters whose place lies beyond the line's end
// are not drawn. The strokes go into a new block "GRP_<safe text>_<4 hex>"
// of `doc`, which is inserted once into `target` at (0, 0, z) on `layer`,
// z being `draw_z` or, when it is absent, the height of the line's first
// point (0 for a plan line). Returns the label block's name.
std::string draw_text_on_path(std::string_view text, const GeosContext& geos, const GEOSGeometry* path_geom,
                              const XY& start_xy, std::optional<double> draw_z, double char_h, double offset_h,
                              dxf::Space& target, dxf::Document& doc, std::string_view layer,
                              const VectorFont& font, RunRandom& random);

// "GRP_" + the accent-free text with every character but A-Z, a-z, 0-9 and
// "_" made "_", + "_" + `hex4`.
std::string label_block_name(std::string_view text, std::string_view hex4);

}  // namespace lw

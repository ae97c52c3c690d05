#pragma once
// The stroke font of the drawings: 39 glyphs (the ten digits, the capitals A
// to Z without J, "-", ".", "/" and the blank), each a list of strokes, each
// stroke an open polyline in a unit box (x from 0 at the left to 1 at the
// right, y from 0 on the base line to 1 at the top). Every text in the
// drawings is drawn with it as line work.
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "common/geometry_types.h"

namespace lw {

struct Glyph {
  std::vector<XYList> strokes;  // the blank has none
};

class VectorFont {
 public:
  // The glyph of a character, or nullptr when the font has none (lower-case
  // letters, accented letters, J, signs other than "-", "." and "/").
  const Glyph* find(char32_t ch) const {
    return ch < index_.size() ? index_[ch] : nullptr;
  }
  // The characters in the table's order with their glyphs.
  const std::vector<std::pair<char32_t, Glyph>>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }

  explicit VectorFont(std::vector<std::pair<char32_t, Glyph>> entries);
  VectorFont(const VectorFont&) = delete;
  VectorFont& operator=(const VectorFont&) = delete;

 private:
  std::vector<std::pair<char32_t, Glyph>> entries_;
  std::array<const Glyph*, 128> index_{};
};

// The build's font table (a constant; one build run binds it for its text
// routines).
const VectorFont& vector_font();

}  // namespace lw

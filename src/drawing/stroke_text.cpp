/*
 * Draws text as open polylines built from the strokes of a vector font, either in a straight row
 * or bent along a line. The straight form writes into the target at once. The bent form first
 * fixes a place and direction for each character, then decides which character goes to which
 * place, and only then draws the glyphs into a new block. The glyphs in that block already have
 * their plan coordinates, so it is inserted at x = 0, y = 0 and the insert supplies only the
 * height.
 */
#include "drawing/stroke_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "drawing/names.h"
#include "common/unicode.h"

namespace lw {

namespace {

constexpr int kStrokeColor = 2;
// Block names stay within what CAD programs take (255 characters).
constexpr size_t kMaxSafeText = 255 - 4 - 1 - 4;

// Keeps the low 16 bits and pads with zeros, so the result has four digits: 0x1002f gives "002f".
std::string hex4(RunRandom& random) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(random() & 0xFFFFu));
  return buf;
}

}  // namespace

void draw_vector_text(std::string_view text, const XYZ& start_pt, double char_h, dxf::Space& target,
                      std::string_view layer, const VectorFont& font) {
  const double spacing = char_h * 0.7;
  double curr_x = start_pt.x;
  const double curr_y = start_pt.y;
  XYList pts;
  for (char32_t ch : utf8_to_u32(upper(text))) {
    if (const Glyph* glyph = font.find(ch)) {
      for (const XYList& stroke : glyph->strokes) {
        pts.clear();
        for (const XY& p : stroke) pts.push_back({curr_x + p.x * char_h * 0.5, curr_y + p.y * char_h});
        if (pts.size() >= 2) target.add_lwpolyline(pts, false, {.layer = layer, .color = kStrokeColor});
      }
    }
    // The advance is outside the glyph test, so a character the font lacks leaves a gap.
    curr_x += spacing;
  }
}

std::string label_block_name(std::string_view text, std::string_view hex) {
  std::u32string clean = utf8_to_u32(remove_vietnamese_accents(text));
  // The limit is 246 characters; "GRP_", the second underscore and four hex digits fill the rest
  // of the 255.
  if (clean.size() > kMaxSafeText) clean.resize(kMaxSafeText);
  std::string safe;
  for (char32_t cp : clean) {
    const bool keep = (cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9') ||
                      cp == U'_';
    // Each code point becomes one byte, which keeps the length limit valid. Different texts can
    // end up alike ("A-1" and "A 1" both give "A_1"), so the hex part has to tell them apart.
    safe.push_back(keep ? static_cast<char>(cp) : '_');
  }
  return "GRP_" + safe + "_" + std::string(hex);
}

std::string draw_text_on_path(std::string_view text, const GeosContext& geos, const GEOSGeometry* path_geom,
                              const XY& start_xy, std::optional<double> draw_z, double char_h, double offset_h,
                              dxf::Space& target, dxf::Document& doc, std::string_view layer,
                              const VectorFont& font, RunRandom& random) {
  GEOSContextHandle_t h = geos.handle();
  const std::u32string clean = utf8_to_u32(remove_vietnamese_accents(text));
  const double spacing = char_h * 0.7;
  const double length = geos.length(path_geom);

  auto start = geos.point(start_xy.x, start_xy.y);
  // Distance along the line to the point nearest the start point, which need not lie on the line.
  // GEOS reports failure as a negative number; the check comes before the block is created.
  const double projected_dist = GEOSProject_r(h, path_geom, start.get());
  if (projected_dist < 0.0 || !std::isfinite(projected_dist))
    throw GeosError("text on path: the start point cannot be projected onto the line: " + geos.last_error());

  auto point_at = [&](double d) {
    auto p = geos.own(GEOSInterpolate_r(h, path_geom, d), "interpolate");
    XY out{};
    if (GEOSGeomGetX_r(h, p.get(), &out.x) != 1 || GEOSGeomGetY_r(h, p.get(), &out.y) != 1)
      throw GeosError("text on path: no point on the line: " + geos.last_error());
    return out;
  };

  // The label's own block, under a name no other block has.
  std::string block_name = label_block_name(text, hex4(random));
  while (doc.has_block(block_name)) block_name = label_block_name(text, hex4(random));
  dxf::Space& block = doc.add_block(block_name);

  // Places along the line, one per character until one lies beyond the end.
  struct Place {
    XY pt;
    double angle;
    bool flipped;  // the line runs right to left here
  };
  std::vector<Place> places;
  double current_dist = projected_dist;
  for (size_t i = 0; i < clean.size(); ++i) {
    if (current_dist > length) break;
    const XY pt = point_at(current_dist);
    // The direction is sampled 0.1 further on, held to the line's end; where both points coincide
    // the angle is 0.
    const XY next = point_at(std::min(current_dist + 0.1, length));
    const double angle = (next.x == pt.x && next.y == pt.y) ? 0.0 : std::atan2(next.y - pt.y, next.x - pt.x);
    const double deg = angle * 180.0 / std::numbers::pi;
    places.push_back({pt, angle, deg > 90.0 || deg < -90.0});
    current_dist += spacing;
  }

  // Characters go to the places in order, except that on each run of places
  // where the line runs right to left they go in reverse, so that the upright
  // glyphs there read from left to right.
  std::vector<size_t> char_of(places.size());
  for (size_t i = 0; i < places.size();) {
    size_t j = i + 1;
    while (j < places.size() && places[j].flipped == places[i].flipped) ++j;
    // A flipped run over places 2 to 4 (i = 2, j = 5) receives characters 4, 3, 2.
    for (size_t k = i; k < j; ++k) char_of[k] = places[i].flipped ? i + (j - 1 - k) : k;
    i = j;
  }

  XYList pts;
  for (size_t k = 0; k < places.size(); ++k) {
    const Glyph* glyph = font.find(clean[char_of[k]]);
    if (!glyph) continue;
    const Place& pl = places[k];
    // The offset is measured to the left of the line's direction. On a line at 180 degrees left is
    // downward, so the sign changes to keep the text above it, as at 0 degrees.
    const double actual_offset = pl.flipped ? -offset_h : offset_h;
    const double base_x = pl.pt.x + actual_offset * std::cos(pl.angle + std::numbers::pi / 2);
    const double base_y = pl.pt.y + actual_offset * std::sin(pl.angle + std::numbers::pi / 2);
    const double turn = pl.flipped ? pl.angle + std::numbers::pi : pl.angle;
    const double c = std::cos(turn), s = std::sin(turn);
    for (const XYList& stroke : glyph->strokes) {
      pts.clear();
      for (const XY& p : stroke) {
        const double lx = p.x * char_h * 0.5, ly = p.y * char_h;
        pts.push_back({base_x + lx * c - ly * s, base_y + lx * s + ly * c});
      }
      if (pts.size() >= 2) block.add_lwpolyline(pts, false, {.layer = layer, .color = kStrokeColor});
    }
  }

  double z = 0.0;
  if (draw_z) {
    z = *draw_z;
  } else {
    // Without a given height the first vertex decides; a line with no finite z there leaves the
    // label at 0.
    XYZList coords = geos.coords3(path_geom);
    if (!coords.empty() && std::isfinite(coords.front().z)) z = coords.front().z;
  }
  target.add_insert(block_name, {0.0, 0.0, z}, {.layer = layer});
  return block_name;
}

}  // namespace lw

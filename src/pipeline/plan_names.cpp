/*
 * Cleans names one code point at a time, after the accents are removed, so a refused character
 * becomes exactly one "_". Different names can clean to the same text, as "A 1" and "A_1" do.
 */
#include "pipeline/plan_names.h"

#include "drawing/names.h"
#include "common/unicode.h"
#include "dxf/document.h"

namespace lw {

std::string safe_prefix_name(std::string_view v_name) {
  std::u32string out;
  for (char32_t c : utf8_to_u32(remove_vietnamese_accents(v_name))) out.push_back(clean_name_keeps(c) ? c : U'_');
  return u32_to_utf8(out);
}

std::string plan_feature_name(std::string_view name) {
  std::u32string out;
  for (char32_t c : utf8_to_u32(remove_vietnamese_accents(name))) {
    const bool keep = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'-';
    out.push_back(keep ? c : U'_');
  }
  return u32_to_utf8(out);
}

std::string unique_block_name(const dxf::Document& doc, const std::string& base) {
  if (!doc.has_block(base)) return base;
  // Nothing is reserved here: the caller must add the block before asking again, or it gets the
  // same name twice.
  for (int k = 1;; ++k) {
    std::string name = base + "_" + std::to_string(k);
    if (!doc.has_block(name)) return name;
  }
}

}  // namespace lw

/*
 * Cleans names code point by code point: the text is decoded to UTF-32, filtered or replaced
 * there, and encoded again.
 */
#include "drawing/names.h"

#include "common/unicode.h"
#include "dxf/document.h"

namespace lw {

bool clean_name_keeps(char32_t c) {
  return c != U',' && c != U' ' && dxf::name_char_allowed(c) && !is_layout_control(c);
}

std::string remove_vietnamese_accents(std::string_view text) {
  if (text.empty()) return {};
  std::u32string kept;
  for (char32_t cp : utf8_to_u32(nfd(text))) {
    if (is_nonspacing_mark(cp)) continue;
    // These two letters have no canonical decomposition, so dropping marks after NFD would leave
    // their stroke in place.
    if (cp == U'đ') cp = U'd';
    else if (cp == U'Đ') cp = U'D';
    kept.push_back(cp);
  }
  return upper(nfc(u32_to_utf8(kept)));
}

std::string clean_feature_name(std::string_view name) {
  std::u32string kept;
  for (char32_t cp : utf8_to_u32(name))
    if (is_alnum(cp) || cp == U' ' || cp == U'_') kept.push_back(cp);
  size_t b = 0, e = kept.size();
  while (b < e && kept[b] == U' ') ++b;
  while (e > b && kept[e - 1] == U' ') --e;
  std::u32string out = kept.substr(b, e - b);
  for (char32_t& cp : out)
    if (cp == U' ') cp = U'_';
  return u32_to_utf8(out);
}

}  // namespace lw

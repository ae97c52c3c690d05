// Text kits over any bytes: UTF-8 checks agree with decoding, excerpts stay
// short and whole, strict numbers read back, fitted DXF and file names fit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/name_fit.h"
#include "common/numbers.h"
#include "common/text_excerpt.h"
#include "common/unicode.h"
#include "drawing/dxf_name_fit.h"
#include "fuzz_check.h"

// Treats the raw input as one text and puts it through decoding, excerpting, number parsing and
// name fitting in turn. Round trips are asked only where they can hold: valid UTF-8 for decoding,
// finite values for numbers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = lw::is_valid_utf8(text);
  const std::u32string cps = lw::utf8_to_u32(text);
  if (valid) FUZZ_CHECK(lw::u32_to_utf8(cps) == text);

  const std::string cut = lw::text_excerpt(text);
  // At most 4 bytes per code point, plus 3 for the ellipsis.
  FUZZ_CHECK(cut.size() <= 4 * lw::kExcerptLength + 3);
  if (valid) FUZZ_CHECK(lw::is_valid_utf8(cut));
  if (cut != text) FUZZ_CHECK(cut.ends_with("…") && text.starts_with(cut.substr(0, cut.size() - 3)));

  if (const auto v = lw::parse_strict_number(text)) {
    if (std::isfinite(*v)) {
      const auto back = lw::parse_strict_number(lw::num_text(*v));
      FUZZ_CHECK(back && *back == *v);
    }
  }

  if (valid && size > 2) {
    // The modulus is size + 1, so a cut may fall at the very end and leave a piece empty.
    const size_t a = data[0] % (size + 1), b = data[1] % (size + 1);
    const size_t lo = std::min(a, b), hi = std::max(a, b);
    // Cut at code point boundaries only: the pieces stay UTF-8.
    auto boundary = [&](size_t i) {
      while (i < size && (data[i] & 0xC0) == 0x80) ++i;
      // An index inside a character has moved on to the next one: in "aé" (3 bytes) 2 becomes 3.
      return i;
    };
    const size_t l = boundary(lo), h = std::max(l, boundary(hi));
    const std::string name = lw::fit_dxf_name(text.substr(0, l), text.substr(l, h - l), text.substr(h), data[2] % 20);
    FUZZ_CHECK(lw::code_point_count(name) <= lw::kMaxDxfNameLength);
    FUZZ_CHECK(lw::is_valid_utf8(name));
    const std::string file = lw::fit_file_name(text.substr(0, l), text.substr(l, h - l), text.substr(h));
    FUZZ_CHECK(file.size() <= lw::kMaxFileNameBytes);
    FUZZ_CHECK(lw::is_valid_utf8(file));
    // The three pieces join to the whole text, so one that already fits must come back unchanged.
    if (size <= lw::kMaxFileNameBytes) FUZZ_CHECK(file == text);
  }
  return 0;
}

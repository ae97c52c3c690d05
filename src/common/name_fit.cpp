/*
 * Joins three parts into one name and, when the result measures over the limit, shortens it and
 * adds a hash tag. fit_name tries its cases in order: everything fits, only the middle is cut, or
 * the joined whole is cut. The measure picked by the caller decides both the fit and the cut, so
 * the two agree.
 */
#include "common/name_fit.h"

#include <cstdint>
#include <cstdio>

#include "common/unicode.h"

namespace lw {

namespace {

// "_" + eight hexadecimal digits of a fixed hash (FNV-1a) of the bytes.
std::string hash_tag(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[12];
  std::snprintf(buf, sizeof buf, "_%08X", static_cast<unsigned>((h >> 32) ^ (h & 0xFFFFFFFFu)));
  return buf;
}
constexpr std::size_t kTagSize = 9;

std::size_t measure_of(std::string_view text, NameMeasure m) {
  return m == NameMeasure::code_points ? code_point_count(text) : text.size();
}

// The longest start of `text` that measures at most `keep`, cut between two
// characters, and the hash tag of the whole text.
std::string cut_with_tag(std::string_view text, std::size_t keep, NameMeasure m) {
  std::string out;
  std::size_t used = 0;
  for (char32_t cp : utf8_to_u32(text)) {
    std::string one;
    append_utf8(one, cp);
    const std::size_t w = m == NameMeasure::code_points ? 1 : one.size();
    // Stops at the first character that does not fit, even if a narrower one follows, so the kept
    // part stays a true start of the text.
    if (used + w > keep) break;
    out += one;
    used += w;
  }
  return out + hash_tag(text);
}

}  // namespace

std::string fit_name(std::string_view prefix, std::string_view middle, std::string_view suffix,
                     std::size_t limit, NameMeasure measure) {
  const std::size_t fixed = measure_of(prefix, measure) + measure_of(suffix, measure);
  if (fixed + measure_of(middle, measure) <= limit) {
    std::string out(prefix);
    out += middle;
    out += suffix;
    return out;
  }
  // The 1 asks for room for some of the middle beside its tag. With limit 255 and 10 fixed bytes
  // the middle keeps up to 236.
  if (fixed + kTagSize + 1 <= limit) {
    std::string out(prefix);
    out += cut_with_tag(middle, limit - fixed - kTagSize, measure);
    out += suffix;
    return out;
  }
  std::string whole(prefix);
  whole += middle;
  whole += suffix;
  // Limits of 10 and less keep 1, as the unsigned subtraction would wrap below 9.
  return cut_with_tag(whole, limit > kTagSize + 1 ? limit - kTagSize : 1, measure);
}

std::string fit_file_name(std::string_view prefix, std::string_view middle, std::string_view suffix) {
  return fit_name(prefix, middle, suffix, kMaxFileNameBytes, NameMeasure::utf8_bytes);
}

}  // namespace lw

#include "drawing/dxf_name_fit.h"

#include <cstdint>
#include <cstdio>

#include "common/unicode.h"

namespace lw {

namespace {

// Eight hexadecimal digits of a fixed hash (FNV-1a) of the bytes.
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

// The first `keep` code points of `text` and its hash tag.
std::string cut_with_tag(std::string_view text, std::size_t keep) {
  std::u32string cps = utf8_to_u32(text);
  if (cps.size() > keep) cps.resize(keep);
  return u32_to_utf8(cps) + hash_tag(text);
}

}  // namespace

std::string fit_dxf_name(std::string_view prefix, std::string_view middle, std::string_view suffix,
                         std::size_t room) {
  const std::size_t limit = room < kMaxDxfNameLength ? kMaxDxfNameLength - room : 0;
  const std::size_t fixed = code_point_count(prefix) + code_point_count(suffix);
  const std::size_t tag = hash_tag("").size();
  if (fixed + code_point_count(middle) <= limit) {
    std::string out(prefix);
    out += middle;
    out += suffix;
    return out;
  }
  if (fixed + tag + 1 <= limit) {
    std::string out(prefix);
    out += cut_with_tag(middle, limit - fixed - tag);
    out += suffix;
    return out;
  }
  std::string whole(prefix);
  whole += middle;
  whole += suffix;
  return cut_with_tag(whole, limit > tag + 1 ? limit - tag : 1);
}

}  // namespace lw

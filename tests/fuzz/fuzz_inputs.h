#pragma once
// Shared pieces of the writer drivers: texts, numbers and points drawn from
// the fuzzer's bytes, and an RFC 4180 reader to read tables back.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "common/geometry_types.h"
#include "common/unicode.h"

namespace lw::fuzz {

// Names reach the writers from the KML reader or a dialog: always UTF-8.
// Invalid bytes become "?", anything else (controls, quotes, "&", "<",
// commas, line breaks) is kept.
inline std::string text(FuzzedDataProvider& in, std::size_t max_len = 24) {
  std::string s = in.ConsumeRandomLengthString(max_len);
  if (lw::is_valid_utf8(s)) return s;
  for (char& c : s)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return s;
}

inline double number(FuzzedDataProvider& in, double lo = -1e6, double hi = 1e6) {
  return in.ConsumeFloatingPointInRange(lo, hi);
}

inline XYList points(FuzzedDataProvider& in, std::size_t least, std::size_t most) {
  XYList out(in.ConsumeIntegralInRange(least, most));
  for (XY& p : out) p = {number(in, -5e3, 5e3), number(in, -5e3, 5e3)};
  return out;
}

inline XYZList points3(FuzzedDataProvider& in, std::size_t least, std::size_t most) {
  XYZList out(in.ConsumeIntegralInRange(least, most));
  for (XYZ& p : out) p = {number(in, -5e3, 5e3), number(in, -5e3, 5e3), number(in, -500.0, 9000.0)};
  return out;
}

// The records of a CSV text (CRLF or LF line ends); false when a quoted
// field is left open or a quote stands inside an unquoted field.
inline bool read_csv(std::string_view s, std::vector<std::vector<std::string>>& records) {
  records.clear();
  std::vector<std::string> rec;
  std::string field;
  std::size_t i = 0;
  bool quoted_field = false;
  while (i < s.size()) {
    const char c = s[i];
    if (field.empty() && !quoted_field && c == '"') {
      quoted_field = true;
      ++i;
      for (;;) {
        if (i >= s.size()) return false;
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += s[i++];
      }
      if (i < s.size() && s[i] != ',' && s[i] != '\r' && s[i] != '\n') return false;
      continue;
    }
    if (c == ',') {
      rec.push_back(std::move(field));
      field.clear();
      quoted_field = false;
      ++i;
    } else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      ++i;
    } else if (c == '\n') {
      if (!rec.empty() || !field.empty() || quoted_field) rec.push_back(std::move(field));
      records.push_back(std::move(rec));
      rec.clear();
      field.clear();
      quoted_field = false;
      ++i;
    } else {
      if (c == '"' || quoted_field) return false;
      field += c;
      ++i;
    }
  }
  if (!rec.empty() || !field.empty()) return false;  // every record ends with a line end
  return true;
}

}  // namespace lw::fuzz

/*
 * Converts text between UTF-8, code points and UTF-16, sorts code points into classes with ICU,
 * and pads, flattens, normalises and upper-cases strings. Decoding goes through utf8_to_u32, which
 * replaces malformed input instead of failing; is_valid_utf8 is the separate check for callers
 * that must know. ICU's string calls work on UTF-16, so nfd, nfc and upper convert with to_u16,
 * call ICU and return through from_u16. When ICU fails they throw std::runtime_error.
 */
#include "common/unicode.h"

#include <stdexcept>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace lw {

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // The top four bits, then six and six: U+1EA1 becomes E1 BA A1.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u32string utf8_to_u32(std::string_view text) {
  std::u32string out;
  // Text never holds more code points than bytes, so this is enough room.
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  // Offsets in size_t: texts of 2 GiB and more are read whole too.
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    UChar32 c;
    // Moves i past the sequence and sets c negative when it is malformed. It advances by at least
    // one byte, so the loop ends.
    U8_NEXT(s, i, n, c);
    // The replacement takes three bytes when written back, so malformed text can grow on a round
    // trip.
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

std::string u32_to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  // Offsets in size_t: texts of 2 GiB and more are read whole too.
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

// Counts what decoding yields, so a malformed sequence counts through its replacement characters,
// and a combining mark counts as one of its own.
size_t code_point_count(std::string_view text) { return utf8_to_u32(text).size(); }

// Width is in code points, as a byte count would pad accented text too little. Longer text comes
// back whole, not cut.
std::string pad_right(std::string_view text, size_t width) {
  std::string out(text);
  const size_t n = code_point_count(text);
  if (n < width) out.append(width - n, ' ');
  return out;
}

// Works on bytes and copies whatever it does not replace, so malformed bytes pass through
// unchanged. Each control character gives one space: a tab gives one, "\r\n" two.
std::string one_line_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Gives 0 past the end, which matches none of the tests below, so a sequence cut off at the
    // end is copied as it stands.
    const auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
    if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {  // U+0080 .. U+009F
      out += ' ';
      // Skips only the second byte; the loop's own step passes the first.
      i += 1;
    } else if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {  // U+2028, U+2029
      out += ' ';
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Line and paragraph separators, and the invisible marks that change the direction in which text
// is laid out.
bool is_layout_control(char32_t cp) {
  return cp == 0x2028 || cp == 0x2029 || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string pad_left(std::string_view text, size_t width) {
  const size_t n = code_point_count(text);
  std::string out = n < width ? std::string(width - n, ' ') : std::string();
  return out.append(text);
}

bool is_letter(char32_t cp) {
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

bool is_decimal_digit(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER; }

// Wider than letters and decimal digits: a fraction such as U+00BD has a numeric type and counts
// here, though is_decimal_digit refuses it.
bool is_alnum(char32_t cp) {
  if (is_letter(cp)) return true;
  return u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Spacing and enclosing marks give false. A precomposed accented letter is no mark either; nfd has
// to split it first.
bool is_nonspacing_mark(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_NON_SPACING_MARK; }

namespace {

std::u16string to_u16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t c : utf8_to_u32(text)) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // U+1F600 leaves 0xF600: the upper bits give D83D, the lower ten DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

std::string from_u16(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Joins the pair that to_u16 wrote; it relies on a low surrogate following each high one.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, c);
  }
  return out;
}

// The caller passes the ICU getter for the form it wants, so both forms share the buffer handling.
std::string normalize(std::string_view text, const UNormalizer2* (*instance)(UErrorCode*)) {
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* norm = instance(&err);
  if (U_FAILURE(err)) throw std::runtime_error("Unicode normaliser unavailable");
  std::u16string src = to_u16(text);
  // A first guess at the room needed; when it is too small, ICU returns the full length and the
  // second call uses that.
  std::u16string dst(src.size() * 3 + 16, u'\0');
  int32_t len = unorm2_normalize(norm, reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()),
                                 reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()), &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    // Must be cleared first, because ICU functions do nothing when handed an error code that
    // already holds a failure.
    err = U_ZERO_ERROR;
    dst.assign(static_cast<size_t>(len), u'\0');
    len = unorm2_normalize(norm, reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()),
                           reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()), &err);
  }
  // A result that fills the buffer exactly gives only a warning about the missing terminator,
  // which is no failure; the length is taken from len.
  if (U_FAILURE(err)) throw std::runtime_error("Unicode normalisation failed");
  dst.resize(static_cast<size_t>(len));
  return from_u16(dst);
}

}  // namespace

std::string nfd(std::string_view text) { return normalize(text, unorm2_getNFDInstance); }
std::string nfc(std::string_view text) { return normalize(text, unorm2_getNFCInstance); }

// The result may be longer than the input, as "ß" becomes "SS", so the buffer is sized and retried
// as in normalize.
std::string upper(std::string_view text) {
  std::u16string src = to_u16(text);
  std::u16string dst(src.size() * 3 + 16, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = u_strToUpper(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                             reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    err = U_ZERO_ERROR;
    dst.assign(static_cast<size_t>(len), u'\0');
    len = u_strToUpper(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                       reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &err);
  }
  if (U_FAILURE(err)) throw std::runtime_error("Unicode upper-casing failed");
  dst.resize(static_cast<size_t>(len));
  return from_u16(dst);
}

}  // namespace lw

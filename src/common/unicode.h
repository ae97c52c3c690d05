#pragma once
// Code-point-wise Unicode helpers over UTF-8 text: decoding, character
// classes, normalisation and full upper-casing (ICU underneath).
#include <string>
#include <string_view>

namespace lw {

// Decodes UTF-8; invalid sequences become U+FFFD.
std::u32string utf8_to_u32(std::string_view text);
std::string u32_to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t cp);
bool is_valid_utf8(std::string_view text);
// Number of code points.
size_t code_point_count(std::string_view text);
// `text` in a fixed-width column of `width` code points, filled with blanks
// on the right (pad_right) or on the left (pad_left); never cut.
std::string pad_right(std::string_view text, size_t width);
std::string pad_left(std::string_view text, size_t width);
// Outside text (a feature name) as one line of a report: every control
// character (C0, DEL, C1) and the line and paragraph separators U+2028 and
// U+2029 replaced by a blank, so a name can never start a line of its own.
std::string one_line_text(std::string_view text);
// Characters that break or reorder the text around them without being C0 or
// C1 controls: the line and paragraph separators U+2028 and U+2029 and the
// bidirectional marks, embeddings, overrides and isolates (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069). A file name that holds one
// shows reversed or cut in a file manager ("Lô\u202Etxt.exe").
bool is_layout_control(char32_t cp);

// Character classes as Python's str methods define them.
bool is_letter(char32_t cp);         // categories Lu, Ll, Lt, Lm, Lo
bool is_decimal_digit(char32_t cp);  // category Nd
bool is_alnum(char32_t cp);          // letter or any numeric character
bool is_nonspacing_mark(char32_t cp);  // category Mn

std::string nfd(std::string_view text);
std::string nfc(std::string_view text);
// Full (not simple) upper-case mapping, locale-independent ("ß" -> "SS").
std::string upper(std::string_view text);

}  // namespace lw

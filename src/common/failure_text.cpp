/*
 * Turns a caught exception into a sentence for the user and, separately, a technical detail for
 * the log. Both functions test the exception's type and fall back on its wording: text with
 * letters beyond ASCII and no type name passes as the program's own. The two must agree on these
 * cases, since the detail stays empty where the first already gave the exception's full text.
 */
#include "common/failure_text.h"

#include <filesystem>
#include <new>
#include <string_view>

#include "common/files.h"
#include "common/geos.h"
#include "common/text_excerpt.h"

namespace lw {

namespace {

constexpr std::string_view kMemory =
    "không đủ bộ nhớ để làm xong phần việc này. Hãy đóng bớt các chương trình khác, chọn ít đối tượng hơn cho "
    "mỗi lần dựng hoặc chia lô lớn thành các lô nhỏ hơn, rồi chạy lại.";
constexpr std::string_view kGeometry =
    "lỗi tính toán hình học (thường do đường bao tự cắt, có đỉnh trùng nhau hoặc quá ít đỉnh). Hãy kiểm tra và "
    "sửa lại hình của đối tượng trong file KML rồi chạy lại.";
constexpr std::string_view kInternal =
    "lỗi trong chương trình khi xử lý phần việc này. Hãy chạy lại; nếu lỗi lặp lại, gửi nhật ký (log) cho bộ "
    "phận hỗ trợ.";

// The colon counts, so that "std::bad_alloc" stays one word.
bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A type name of a library's failure: "std::..." or a word ending in
// "Exception" or "Error" (IllegalArgumentException, GeosError).
bool is_type_name(std::string_view word) {
  if (word.starts_with("std::")) return true;
  // The size tests keep the bare words "Exception" (9 letters) and "Error" (5) from counting as
  // type names.
  return (ends_with(word, "Exception") && word.size() > 9) || (ends_with(word, "Error") && word.size() > 5);
}

bool names_a_type(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!is_word_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && is_word_char(text[j])) ++j;
    // Colons at the end are punctuation, as in "GeosError:", and would hide the suffix.
    std::string_view word = text.substr(i, j - i);
    while (word.ends_with(':')) word.remove_suffix(1);
    if (is_type_name(word)) return true;
    i = j;
  }
  return false;
}

// Our own messages are Vietnamese, so hold letters beyond ASCII; a
// library's are plain ASCII.
bool reads_as_our_own(std::string_view text) {
  bool beyond_ascii = false;
  for (char c : text) beyond_ascii |= static_cast<unsigned char>(c) >= 0x80;
  return beyond_ascii && !names_a_type(text);
}

}  // namespace

std::string failure_text(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return std::string(kMemory);
  if (const auto* fe = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    std::string where = fe->path1().empty() ? std::string() : " \"" + text_excerpt(path_to_utf8(fe->path1())) + "\"";
    return "không đọc hoặc ghi được tệp hay thư mục" + where +
           ". Hãy kiểm tra thư mục dự án còn chỗ trống, cho phép ghi và không bị chương trình khác mở, rồi chạy lại.";
  }
  const std::string_view what = e.what();
  // Tested before GeosError, so that this message is kept even where the exception is also a
  // GeosError.
  if (dynamic_cast<const RingTooShortError*>(&e)) return std::string(what);
  if (dynamic_cast<const GeosError*>(&e)) return std::string(kGeometry);
  if (reads_as_our_own(what)) return std::string(what);
  return std::string(kInternal);
}

std::string failure_detail(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return {};
  // Only the system's reason: failure_text already names the path when there is one.
  if (const auto* fe = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) return fe->code().message();
  const std::string_view what = e.what();
  // A GeosError goes on even with Vietnamese text, because failure_text replaced its message by a
  // general sentence.
  if (!dynamic_cast<const GeosError*>(&e) && reads_as_our_own(what)) return {};
  if (dynamic_cast<const RingTooShortError*>(&e)) return {};
  // Type names out, with the ": " that follows them.
  std::string out;
  // Words are copied except type names: "IllegalArgumentException: bad ring" loses the first word,
  // whose colon belongs to it, and the space after it, leaving "bad ring".
  for (std::size_t i = 0; i < what.size();) {
    if (!is_word_char(what[i])) {
      out += what[i++];
      continue;
    }
    std::size_t j = i;
    while (j < what.size() && is_word_char(what[j])) ++j;
    std::string_view word = what.substr(i, j - i);
    std::string_view bare = word;
    while (bare.ends_with(':')) bare.remove_suffix(1);
    if (is_type_name(bare)) {
      while (j < what.size() && what[j] == ' ') ++j;
    } else {
      out += word;
    }
    i = j;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == ':')) out.pop_back();
  return text_excerpt(out, 300);
}

}  // namespace lw

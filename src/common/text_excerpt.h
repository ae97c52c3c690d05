#pragma once
// Outside text (file contents, KML names, file names) shown in a message is
// cut to a readable length where the message is made, so that one huge field
// can neither flood the log nor freeze a message box.
#include <cstddef>
#include <string>
#include <string_view>

namespace lw {

inline constexpr std::size_t kExcerptLength = 80;

// `text` itself when it holds at most `max_chars` code points; otherwise its
// first `max_chars` code points followed by "…". Never splits a UTF-8
// sequence; bytes that are not UTF-8 count one each.
std::string text_excerpt(std::string_view text, std::size_t max_chars = kExcerptLength);

}  // namespace lw

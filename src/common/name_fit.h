#pragma once
// One rule for every name the program makes from outside text (feature,
// site and project names): a name over its limit keeps its readable start
// and ends in a short code made from the whole text, so two long names that
// differ only past the cut still make two names. Drawing layers and blocks
// count characters, file names count UTF-8 bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace lw {

enum class NameMeasure { code_points, utf8_bytes };

// The longest file or folder name, in UTF-8 bytes, extension and any "_2"
// suffix included. (No name within it is over the UTF-16 limit of Windows
// either: no character takes more UTF-16 units than UTF-8 bytes.)
inline constexpr std::size_t kMaxFileNameBytes = 255;

// prefix + middle + suffix, unchanged when it measures at most `limit`.
// Otherwise `middle` is cut between two characters and ends in "_" + eight
// hexadecimal digits of a hash of the whole middle; prefix and suffix stay
// whole. When they alone leave no room the whole name is cut the same way.
// The result never measures more than `limit` (at least 10 bytes or
// characters) and is valid UTF-8 when the parts are.
std::string fit_name(std::string_view prefix, std::string_view middle, std::string_view suffix,
                     std::size_t limit, NameMeasure measure);

// fit_name for a file or folder name of at most kMaxFileNameBytes bytes;
// `suffix` holds the extension.
std::string fit_file_name(std::string_view prefix, std::string_view middle, std::string_view suffix);

}  // namespace lw

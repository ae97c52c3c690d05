#pragma once
// Layer and block names made from feature names must fit the DXF limit of
// 255 characters, or one long feature name would end the whole run.
#include <cstddef>
#include <string>
#include <string_view>

namespace lw {

inline constexpr std::size_t kMaxDxfNameLength = 255;
// Room a block name keeps for what is appended to it later: a unique number
// ("_12") and a part suffix ("_GEOM").
inline constexpr std::size_t kBlockNameRoom = 12;

// prefix + middle + suffix, unchanged when it holds at most
// 255 - `room` characters (code points). Otherwise `middle` (the text made
// from a feature name) is cut and ends in "_" + eight hexadecimal digits of a
// hash of the whole middle, so that two long names that differ only past the
// cut still make two names; prefix and suffix stay whole. When they alone
// are too long the whole name is cut the same way.
std::string fit_dxf_name(std::string_view prefix, std::string_view middle, std::string_view suffix,
                         std::size_t room = 0);

}  // namespace lw

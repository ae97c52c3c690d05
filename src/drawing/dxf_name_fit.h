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
// 255 - `room` characters (code points); otherwise shortened by the shared
// rule of fit_name (common/name_fit.h): `middle`, the text made from a
// feature name, keeps its start and ends in a hash code of the whole.
std::string fit_dxf_name(std::string_view prefix, std::string_view middle, std::string_view suffix,
                         std::size_t room = 0);

}  // namespace lw

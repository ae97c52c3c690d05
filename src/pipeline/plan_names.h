#pragma once
// Names of the 2-D plan: the cleaned version prefix and the cleaned feature
// name used in its layer and block names, and unique block names.
#include <string>
#include <string_view>

namespace lw {

namespace dxf {
class Document;
}

// The version prefix for layer, block and file names: accents removed, upper
// case, and every character that `clean_name_keeps` refuses (< > / \ " : ;
// ? * | = , ` blank and control characters) replaced by "_", so the name is
// safe both in a drawing and as part of a file name.
std::string safe_prefix_name(std::string_view v_name);

// A feature name for layer and block names: accents removed, upper case,
// every character other than an ASCII letter, digit or hyphen replaced by
// "_", one for one.
std::string plan_feature_name(std::string_view name);

// `base`, or base + "_1", "_2", ... : the first name the drawing has no block
// of (names compared without regard to case).
std::string unique_block_name(const dxf::Document& doc, const std::string& base);

}  // namespace lw

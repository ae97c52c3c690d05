#include "common/unicode.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(Unicode, DecodesAndCountsCodePoints) {
  EXPECT_EQ(code_point_count("Đồi chè"), 7u);
  EXPECT_EQ(u32_to_utf8(utf8_to_u32("Bärtschi ệ 𝄞")), "Bärtschi ệ 𝄞");
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_EQ(utf8_to_u32("a\xFF" "b"), U"a\uFFFDb");
}

TEST(Unicode, ClassesFollowUnicodeCategories) {
  EXPECT_TRUE(is_letter(U'ệ'));
  EXPECT_TRUE(is_letter(U'Đ'));
  EXPECT_FALSE(is_letter(U'_'));
  EXPECT_TRUE(is_decimal_digit(U'٣'));
  EXPECT_TRUE(is_alnum(U'²'));  // numeric, not a decimal digit
  EXPECT_FALSE(is_alnum(U' '));
  EXPECT_TRUE(is_nonspacing_mark(U'\u0300'));
  EXPECT_FALSE(is_nonspacing_mark(U'a'));
}

TEST(Unicode, NormalisesAndUpperCases) {
  EXPECT_EQ(nfd("ệ"), "e\u0323\u0302");
  EXPECT_EQ(nfc("e\u0323\u0302"), "ệ");
  EXPECT_EQ(upper("đồi chè"), "ĐỒI CHÈ");
  EXPECT_EQ(upper("straße"), "STRASSE");
}

}  // namespace
}  // namespace lw

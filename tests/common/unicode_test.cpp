#include "common/unicode.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include "common/text_excerpt.h"

namespace lw {
namespace {

TEST(Unicode, DecodesAndCountsCodePoints) {
  EXPECT_EQ(code_point_count("Đồi chè"), 7u);
  EXPECT_EQ(u32_to_utf8(utf8_to_u32("Bärtschi ệ 𝄞")), "Bärtschi ệ 𝄞");
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_EQ(utf8_to_u32("a\xFF" "b"), U"a\uFFFDb");
}

#ifndef _WIN32
// A text of 2 GiB and more is checked whole: offsets are not 32-bit. The
// text is a private anonymous mapping: untouched pages read as zeros (valid
// UTF-8) without taking memory.
TEST(Unicode, ValidityCheckReadsTextsOfTwoGibibytesAndMore) {
  const std::size_t size = (std::size_t{1} << 31) + 4096;
  void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mem == MAP_FAILED) GTEST_SKIP() << "no address space for 2 GiB";
  char* text = static_cast<char*>(mem);
  text[size - 1] = '\xFF';  // not UTF-8, past the 2 GiB mark
  EXPECT_FALSE(is_valid_utf8(std::string_view(text, size)));
  munmap(mem, size);
}
#endif

TEST(TextExcerpt, CutsLongOutsideTextAtACodePoint) {
  EXPECT_EQ(text_excerpt("Lô A"), "Lô A");
  EXPECT_EQ(text_excerpt(std::string(80, 'x')), std::string(80, 'x'));
  EXPECT_EQ(text_excerpt(std::string(81, 'x')), std::string(80, 'x') + "…");
  std::string vn;
  for (int k = 0; k < 100; ++k) vn += "ệ";
  std::string want;
  for (int k = 0; k < 80; ++k) want += "ệ";
  EXPECT_EQ(text_excerpt(vn), want + "…");
  EXPECT_EQ(text_excerpt("ab\xFF\xFE" "cd", 3), "ab\xFF…");  // stray bytes count one each
  EXPECT_EQ(text_excerpt("aệ", 1), "a…");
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

// Report columns are counted in code points, not bytes, and never cut.
TEST(Unicode, PadsColumnsByCodePoints) {
  EXPECT_EQ(pad_right("Tầng", 6), "Tầng  ");
  EXPECT_EQ(pad_left("Lô", 4), "  Lô");
  EXPECT_EQ(pad_right("CHIỀU DÀI", 3), "CHIỀU DÀI");
  EXPECT_EQ(pad_left("", 2), "  ");
}

}  // namespace
}  // namespace lw

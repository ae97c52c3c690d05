/*
 * Pins down how numbers are read from text and written back. Parsing is strict: the whole text,
 * apart from surrounding blanks, must be one decimal number. Writing comes in two forms, the
 * shortest text that reads back as the same double, and a fixed number of decimals.
 */
#include "common/numbers.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(StrictNumber, AcceptsDecimalNotation) {
  struct Case { const char* text; double value; };
  for (const Case& c : {Case{"3", 3.0}, Case{" 3.5 ", 3.5}, Case{"-2", -2.0}, Case{"+.5", 0.5}, Case{"5.", 5.0},
                        Case{"1e3", 1000.0}, Case{"1.5E-2", 0.015}, Case{"\t7\n", 7.0}, Case{"-0", -0.0}}) {
    auto v = parse_strict_number(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    // Exact equality suits these values, but -0.0 equals 0.0, so the sign of zero is not checked
    // here.
    EXPECT_EQ(*v, c.value) << c.text;
  }
}

TEST(StrictNumber, RefusesEverythingElse) {
  // Includes what looser parsers let through: hex, "inf", "nan", a number followed by a unit, and
  // digits of another script.
  for (const char* text : {"", "  ", "3,5", "3.5m", "abc", ".", "-", "1e", "1e+", "0x10", "inf", "nan", "1 2", "--1",
                           "1..2", "١٢"}) {
    EXPECT_FALSE(parse_strict_number(text).has_value()) << text;
  }
}

TEST(NumText, ShortestRoundTripInPythonStyle) {
  struct Case { double v; const char* text; };
  // The pairs around the limits show where the exponent form begins: 1e-4 and 1e15 are written
  // out, 1e-5 and 1e16 are not.
  for (const Case& c : {Case{3.0, "3.0"}, Case{60.0, "60.0"}, Case{2.75, "2.75"}, Case{0.1, "0.1"},
                        Case{0.1 + 0.2, "0.30000000000000004"}, Case{1e-4, "0.0001"}, Case{1e-5, "1e-05"},
                        Case{1.5e-7, "1.5e-07"}, Case{1e16, "1e+16"}, Case{1e15, "1000000000000000.0"},
                        Case{123456789012345678.0, "1.2345678901234568e+17"}, Case{-0.5, "-0.5"},
                        Case{0.0, "0.0"}, Case{105.8342, "105.8342"}, Case{1e100, "1e+100"}}) {
    EXPECT_EQ(num_text(c.v), c.text);
  }
  EXPECT_EQ(num_text(std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(num_text(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(FixedText, RoundsTheExactBinaryValue) {
  EXPECT_EQ(fixed_text(2.675, 2), "2.67");  // 2.675 is just below in binary
  EXPECT_EQ(fixed_text(0.125, 2), "0.12");  // exact tie: half to even
  // Like 2.675, 1.005 is stored slightly below its decimal value, so it is no tie and rounds down.
  EXPECT_EQ(fixed_text(1.005, 2), "1.00");
  EXPECT_EQ(fixed_text(12345.6789, 0), "12346");
  EXPECT_EQ(fixed_text(-0.0001, 2), "-0.00");
}

}  // namespace
}  // namespace lw

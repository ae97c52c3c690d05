/*
 * Reads user-typed decimal numbers and writes numbers as text without using stream formatting.
 * Reading checks the whole grammar by hand first and leaves only the conversion to from_chars.
 * Writing takes the shortest digits from to_chars in scientific form and lays them out again in
 * num_text, while byte_size_text builds on fixed_text.
 */
#include "common/numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace lw {

namespace {
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::optional<double> parse_strict_number(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) ++b;
  while (e > b && is_space(text[e - 1])) --e;
  std::string_view s = text.substr(b, e - b);
  if (s.empty()) return std::nullopt;

  // Validate the grammar: [sign] (digits [. digits*] | . digits) [(e|E) [sign] digits]
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) { ++i; ++int_digits; }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) { ++i; ++frac_digits; }
  }
  // "5." and ".5" pass, while "." or a lone sign has no digit at all and is refused.
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) { ++i; ++exp_digits; }
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;

  // from_chars does not take a leading '+'.
  std::string_view body = s;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  double v = 0.0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  // from_chars reports overflow and underflow with the same code and leaves v unchanged, so strtod
  // has to supply the value.
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow zero, as the usual readers do.
    v = std::strtod(std::string(body).c_str(), nullptr);
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  // The sign goes on last, so "-0" gives negative zero.
  return negative ? -v : v;
}

std::string num_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest digits and decimal exponent from the scientific form.
  std::array<char, 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  std::string sci(buf.data(), res.ptr);
  bool negative = sci.front() == '-';
  if (negative) sci.erase(0, 1);
  size_t epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  // Starts just after the 'e'; atoi takes the sign and leading zeros, so "e-05" gives -5.
  int exp10 = std::atoi(sci.c_str() + epos + 1);
  std::string digits;
  for (char c : mant) if (c != '.') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  // 1234.5 arrives as digits "12345" with exponent 3: four digits go before the point, giving
  // "1234.5".
  if (exp10 >= -4 && exp10 < 16) {
    int n = static_cast<int>(digits.size());
    if (exp10 >= 0) {
      // All digits lie before the point: 1200 has digits "12" and exponent 3, so two zeros and
      // ".0" follow.
      if (n <= exp10 + 1) {
        out += digits;
        out.append(static_cast<size_t>(exp10 + 1 - n), '0');
        out += ".0";
      } else {
        out += digits.substr(0, static_cast<size_t>(exp10 + 1));
        out += '.';
        out += digits.substr(static_cast<size_t>(exp10 + 1));
      }
    } else {
      // 0.00025 has digits "25" and exponent -4, so three zeros come between the point and the
      // digits.
      out += "0.";
      out.append(static_cast<size_t>(-exp10 - 1), '0');
      out += digits;
    }
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    char ebuf[16];
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp10 < 0 ? '-' : '+', exp10 < 0 ? -exp10 : exp10);
    out += ebuf;
  }
  return out;
}

std::string int_text(long long value) { return std::to_string(value); }

std::string fixed_text(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The largest double has 309 digits before the point; with sign and point that leaves room for
  // 89 decimals.
  std::array<char, 400> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  return std::string(buf.data(), res.ptr);
}

std::string byte_size_text(double bytes) {
  // Written as a negated comparison so that not-a-number, which fails every comparison, lands here
  // too.
  if (!(bytes < 1e15)) return "hơn 1000000 GB";
  if (bytes >= 1e9) return fixed_text(bytes / 1e9, 1) + " GB";
  // 349200000 bytes become 349.2, then "350 MB"; zero bytes still read "1 MB".
  return fixed_text(std::max(1.0, std::ceil(bytes / 1e6)), 0) + " MB";
}

}  // namespace lw

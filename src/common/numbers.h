#pragma once
// Number reading and number text.
//
// Reading: numbers typed by the user are read strictly — white space around
// them is ignored and the rest must be one decimal number (optional sign,
// digits with an optional decimal point, optional exponent). A decimal comma,
// an empty text or trailing characters make the value bad.
//
// Writing: the shortest decimal text that reads back as the same double,
// keeping ".0" on whole values and switching to exponent form below 1e-4 and
// from 1e16 on ("3.0", "2.75", "1e-05", "1e+16"); fixed decimals correctly
// rounded from the exact binary value.
#include <optional>
#include <string>
#include <string_view>

namespace lw {

// Strict decimal number; nullopt for anything else (also "inf" and "nan").
std::optional<double> parse_strict_number(std::string_view text);

// Shortest round-trip text of a double, in the style described above.
// Not-a-number gives "nan", infinities "inf" / "-inf".
std::string num_text(double value);

// Whole number in plain digits.
std::string int_text(long long value);

// Fixed notation with `decimals` digits after the point, correctly rounded
// (round-half-even on the exact binary value, as printf does).
std::string fixed_text(double value, int decimals);

// An amount of bytes as messages show it: "1.4 GB" from 1e9 on, else whole
// megabytes rounded up ("350 MB", at least "1 MB"); "hơn 1000000 GB" past
// that or when not finite.
std::string byte_size_text(double bytes);

}  // namespace lw

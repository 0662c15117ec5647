#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestro {

// Truncation toward zero. Values beyond the int64 range saturate and NaN gives 0, where a plain
// cast would be undefined. Inline: every real value read in integer mode passes through it.
// The conversion itself truncates, so no call to trunc is needed inside the range.
inline int64_t truncate_to_int64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2233720368547758e18) return INT64_MAX;
  if (value <= -9.2233720368547758e18) return INT64_MIN;
  return int64_t(value);
}

// Reading a text as a number (the "i" conversion of expressions).
enum class NumberTextResult {
  ok,
  bad_hex,     // "0x" without 1..16 hexadecimal digits after it: fails without a report
  not_number,  // a character other than a digit, '.' or '-': error 108210
};

// "0x" + 1..16 hex digits: the 64-bit reading, taken as signed. Otherwise only digits, '.' and
// '-' are allowed: with a '.' the text is read as a double (truncated in integer mode), without
// as a signed 64-bit decimal (saturating like strtoll). The empty text is 0. Both outputs are set.
NumberTextResult parse_number_text(std::string_view text, int64_t& integer, double& real);

// Number to text: signed decimal, or the printf "%f" form (six decimals). `out` needs room for
// 400 bytes; returns the length (no NUL is written).
size_t format_integer(int64_t value, char* out);
size_t format_real(double value, char* out);

}  // namespace kestro

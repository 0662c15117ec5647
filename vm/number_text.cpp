#include "vm/number_text.h"

#include <charconv>
#include <cmath>

namespace kestro {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// strtoll over the characters '0'..'9' and '-': an optional sign, the leading digit run, and
// saturation on overflow.
int64_t read_decimal(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const uint64_t digit = uint64_t(text[i] - '0');
    if (saturated || magnitude > (limit - digit) / 10) {
      saturated = true;
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (saturated) return negative ? INT64_MIN : INT64_MAX;
  return negative ? int64_t(0 - magnitude) : int64_t(magnitude);
}

// strtod over '0'..'9', '.' and '-': the longest leading number, 0 when there is none.
double read_real(std::string_view text) {
  double value = 0.0;
  const auto [ptr, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone out of range; strtod gives +-HUGE_VAL on overflow and 0
    // on underflow. Overflow needs a non-zero digit before the point.
    const std::string_view parsed = text.substr(0, size_t(ptr - text.data()));
    const bool negative = !parsed.empty() && parsed[0] == '-';
    bool big = false;
    for (char c : parsed.substr(0, parsed.find('.')))
      if (c >= '1' && c <= '9') big = true;
    if (!big) return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (ec != std::errc()) return 0.0;
  return value;
}

}  // namespace

NumberTextResult parse_number_text(std::string_view text, int64_t& integer, double& real) {
  integer = 0;
  real = 0.0;
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
    const std::string_view digits = text.substr(2);
    if (digits.empty() || digits.size() > 16) return NumberTextResult::bad_hex;
    uint64_t v = 0;
    for (char c : digits) {
      const int d = hex_digit(c);
      if (d < 0) return NumberTextResult::bad_hex;
      v = (v << 4) | uint64_t(d);
    }
    integer = int64_t(v);
    real = double(integer);
    return NumberTextResult::ok;
  }
  bool has_point = false;
  for (char c : text) {
    if (c == '.')
      has_point = true;
    else if (!(c >= '0' && c <= '9') && c != '-')
      return NumberTextResult::not_number;
  }
  if (has_point) {
    real = read_real(text);
    integer = truncate_to_int64(real);
  } else {
    integer = read_decimal(text);
    real = double(integer);
  }
  return NumberTextResult::ok;
}

size_t format_integer(int64_t value, char* out) {
  return size_t(std::to_chars(out, out + 32, value).ptr - out);
}

size_t format_real(double value, char* out) {
  // The fixed form with six decimals is what printf's "%f" writes, without its locale.
  const auto r = std::to_chars(out, out + 400, value, std::chars_format::fixed, 6);
  return size_t(r.ptr - out);
}

}  // namespace kestro

#pragma once
#include <cstdint>
#include <string_view>

namespace kestro {

// The integer value of an arithmetic text such as "2+3*4" (the mathematics command's text
// evaluation): decimal numbers, + - * / % and parentheses with 64-bit signed arithmetic that
// wraps. Only the first 1023 bytes are read and a line end ends the input. Lenient by design: a
// division or remainder by 0 keeps the left value, a missing ")" is supplied, an operator at the
// end is ignored, and anything that is not a number or "(" where one is expected counts as 0
// and ends the reading.
int64_t evaluate_arithmetic_text(std::string_view text);

}  // namespace kestro

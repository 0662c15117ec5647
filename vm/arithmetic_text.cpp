/*
 * Evaluates text by recursive descent, working out values as it reads without building a tree.
 * Sums call products, products call single values, and a parenthesis calls back into sums, which
 * gives * / % their precedence. All levels share one read position, and a character that none of
 * them accepts stays there, so every open level returns with what it has.
 */
#include "vm/arithmetic_text.h"

#include <cstddef>

namespace kestro {

namespace {

constexpr size_t kLongestText = 1023;

// Sums and products are computed unsigned because signed overflow is undefined in C++; this turns
// the bits back into a signed value.
int64_t wrap(uint64_t v) {
  return int64_t(v);
}

class ArithmeticText {
 public:
  // The cut also bounds the recursion, since each nested parenthesis costs a byte.
  explicit ArithmeticText(std::string_view text) : text_(text.substr(0, kLongestText)) {
    if (const size_t end = text_.find('\n'); end != std::string_view::npos)
      text_ = text_.substr(0, end);
  }

  int64_t expression() {
    int64_t value = 0;
    const char sign = peek();
    if (sign == '+' || sign == '-') {
      take();
      if (peek() == 0) return 0;
      value = term();
      // The sign covers the whole first term: -7/2 is -(7/2) = -3.
      if (sign == '-') value = wrap(0 - uint64_t(value));
    } else {
      value = term();
    }
    for (char op = peek(); op == '+' || op == '-'; op = peek()) {
      take();
      if (peek() == 0) break;  // an operator at the end of the input ends the expression
      const int64_t right = term();
      value = op == '+' ? wrap(uint64_t(value) + uint64_t(right))
                        : wrap(uint64_t(value) - uint64_t(right));
    }
    return value;
  }

 private:
  int64_t term() {
    int64_t value = factor();
    for (char op = peek(); op == '*' || op == '/' || op == '%'; op = peek()) {
      take();
      if (peek() == 0) break;
      const int64_t right = factor();
      if (op == '*') {
        value = wrap(uint64_t(value) * uint64_t(right));
      } else if (right == 0) {
        // Division and remainder by 0 leave the left value.
      } else if (right == -1) {
        value = op == '/' ? wrap(0 - uint64_t(value)) : 0;  // INT64_MIN / -1 wraps
      } else {
        value = op == '/' ? value / right : value % right;
      }
    }
    return value;
  }

  int64_t factor() {
    const char c = peek();
    if (c >= '0' && c <= '9') {
      uint64_t v = 0;
      // The digits are read without `peek`, so a space ends the number: "1 2" gives 1.
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
        v = v * 10 + uint64_t(text_[pos_++] - '0');
      return wrap(v);
    }
    if (c == '(') {
      take();
      const int64_t v = expression();
      if (peek() == ')') take();
      return v;
    }
    return 0;  // not consumed: the rest of the text is ignored
  }

  // The next token's first character (0 at the end); spaces and tabs are skipped.
  char peek() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    return pos_ < text_.size() ? (text_[pos_] == 0 ? 0 : text_[pos_]) : 0;
  }
  // Call only after `peek` returned non-zero, which leaves `pos_` on the character to consume.
  void take() { ++pos_; }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

int64_t evaluate_arithmetic_text(std::string_view text) {
  return ArithmeticText(text).expression();
}

}  // namespace kestro

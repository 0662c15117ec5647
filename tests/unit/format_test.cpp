#include <gtest/gtest.h>

#include "base/format.h"

namespace kestro {

TEST(FormatMessage, PrintfConventions) {
  struct Case {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
  };
  const Case cases[] = {
      {"[%s] %d", {"a.png", 12}, "[a.png] 12"},
      {"%u %x %X %o", {-1, 255, 255, 8}, "4294967295 ff FF 10"},
      {"%5d|%-5d|%05d", {42, 42, 42}, "   42|42   |00042"},
      {"%lld %I64d", {int64_t(1) << 40, int64_t(-5)}, "1099511627776 -5"},
      {"%d", {int64_t(1) << 32 | 7}, "7"},  // without a 64-bit length: the low 32 bits
      {"%.2s|%4s|%-4s|", {"abcdef", "ab", "ab"}, "ab|  ab|ab  |"},
      {"100%% %c", {65}, "100% A"},
      {"%s and %d", {}, " and 0"},   // missing arguments
      {"%s", {7}, "7"},              // a number for a text
      {"%d", {"12"}, "12"},          // a text for a number
      {"a%nb%pc%", {1, 2}, "abc%"},  // %n and unknown conversions print nothing
      {"%*d", {4, 1}, "   1"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_message(c.format, c.args), c.expected) << c.format;
}

TEST(FormatMessage, HugeWidthIsBoundedAndLimitCuts) {
  EXPECT_EQ(format_message("%999999999d", {1}).size(), 4096u);
  EXPECT_EQ(format_message("%s%s", {"abc", "def"}, 4), "abcd");
}

}  // namespace kestro

#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace kestro {

// One argument of a formatted message: a number or a text.
struct FormatArg {
  enum class Kind { number, text };
  Kind kind = Kind::number;
  int64_t number = 0;
  std::string_view text;

  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  FormatArg(T v) : kind(Kind::number), number(static_cast<int64_t>(v)) {}
  FormatArg(std::string_view s) : kind(Kind::text), text(s) {}
  FormatArg(const char* s) : kind(Kind::text), text(s ? s : "") {}
  FormatArg(const std::string& s) : kind(Kind::text), text(s) {}
};

// printf-style formatting (%d %i %u %x %X %o %c %s %%, flags, width, precision, the l/ll/h/I64
// length forms) of a format text that may come from a data file. Unlike vsnprintf it cannot be
// made to read memory it was not given: a missing argument prints as 0 or the empty text, a
// number where a text is expected prints in decimal, and %n and unknown conversions print
// nothing. Without a 64-bit length form, %d/%u/%x take the low 32 bits as the original's 32-bit
// printf did. The result is cut at `limit` bytes.
std::string format_message(std::string_view format, std::span<const FormatArg> args,
                           size_t limit = 1 << 16);
inline std::string format_message(std::string_view format, std::initializer_list<FormatArg> args,
                                  size_t limit = 1 << 16) {
  return format_message(format, std::span<const FormatArg>(args.begin(), args.size()), limit);
}

}  // namespace kestro

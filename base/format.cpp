/*
 * Expands a printf-style text in one pass from left to right. Each conversion is parsed, bounded
 * and rebuilt, and numbers then go to snprintf one at a time with a C type that fits the rebuilt
 * conversion, while texts are padded and copied directly. The position in the argument list is
 * shared by all conversions through take(), so whatever consumes an argument shifts those after
 * it.
 */
#include "base/format.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kestro {

std::string format_message(std::string_view fmt, std::span<const FormatArg> args, size_t limit) {
  std::string out;
  size_t next = 0;
  // Past the last argument this gives null and stays there; the conversions turn null into 0 or
  // the empty text.
  auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };
  size_t i = 0;
  // The limit is tested only between pieces, so one conversion can overshoot it; the resize at the
  // end makes the cut.
  while (i < fmt.size() && out.size() < limit) {
    char c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t start = i++;
    if (i < fmt.size() && fmt[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // Rebuild the conversion from checked pieces; widths are bounded.
    std::string conversion = "%";
    while (i < fmt.size() && std::string_view("-+ #0").find(fmt[i]) != std::string_view::npos)
      conversion.push_back(fmt[i++]);
    // Capping after each digit keeps the int from overflowing: "99999" goes 9, 99, 999, 4096,
    // 4096. A precision of -1 means none was given, which differs from 0.
    int width = 0, precision = -1;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
      width = std::min(width * 10 + (fmt[i++] - '0'), 4096);
    if (i < fmt.size() && fmt[i] == '*') {
      const FormatArg* a = take();
      width = a && a->kind == FormatArg::Kind::number
                  ? int(std::clamp<int64_t>(a->number, -4096, 4096))
                  : 0;
      ++i;
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      precision = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
        precision = std::min(precision * 10 + (fmt[i++] - '0'), 4096);
    }
    bool wide = false;
    // Only the 64-bit forms are remembered; a single 'l' or 'h' is dropped, leaving a 32-bit
    // conversion.
    if (fmt.substr(i, 3) == "I64") {
      wide = true;
      i += 3;
    } else {
      while (i < fmt.size() && (fmt[i] == 'l' || fmt[i] == 'h' || fmt[i] == 'z' || fmt[i] == 'j')) {
        if (fmt[i] == 'l' && i + 1 < fmt.size() && fmt[i + 1] == 'l') wide = true;
        if (fmt[i] == 'j' || fmt[i] == 'z') wide = true;
        ++i;
      }
    }
    // The text ended inside a conversion, so it is copied as written, from its '%' on.
    if (i >= fmt.size()) {
      out.append(fmt.substr(start));
      break;
    }
    char conv = fmt[i++];
    // Only '*' can give a negative width, and it means left alignment: -10 becomes "%-10d".
    if (width < 0) {
      conversion.push_back('-');
      width = -width;
    }
    if (width > 0) conversion += std::to_string(width);
    if (precision >= 0) conversion += "." + std::to_string(precision);
    // With width and precision at most 4096, a number with its sign or prefix fits.
    char buf[8300];
    int n = 0;
    switch (conv) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
      case 'c': {
        const FormatArg* a = take();
        int64_t v = 0;
        if (a && a->kind == FormatArg::Kind::number)
          v = a->number;
        else if (a)
          v = std::strtoll(std::string(a->text).c_str(), nullptr, 10);
        if (conv == 'c') {
          n = std::snprintf(buf, sizeof buf, (conversion + "c").c_str(),
                            int(static_cast<unsigned char>(v)));
        } else if (wide) {
          conversion += "ll";
          conversion.push_back(conv);
          if (conv == 'd' || conv == 'i')
            n = std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<long long>(v));
          else
            n = std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<unsigned long long>(v));
        } else {
          conversion.push_back(conv);
          // The cast must match the rebuilt conversion: 4294967295 prints as -1 with %d, but in
          // full with %lld.
          if (conv == 'd' || conv == 'i')
            n = std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<int32_t>(v));
          else
            n = std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<uint32_t>(v));
        }
        break;
      }
      case 's': {
        const FormatArg* a = take();
        std::string text;
        if (a && a->kind == FormatArg::Kind::text)
          text = std::string(a->text);
        else if (a)
          text = std::to_string(a->number);
        // Precision counts bytes. Padding is done by hand so that a text longer than `buf` is not
        // cut: "%-5s" with "abc" adds two spaces after it.
        if (precision >= 0 && size_t(precision) < text.size()) text.resize(precision);
        size_t pad = size_t(width) > text.size() ? width - text.size() : 0;
        bool left = conversion.find('-') != std::string::npos;
        if (!left) out.append(pad, ' ');
        out += text;
        if (left) out.append(pad, ' ');
        continue;
      }
      case 'n':
        // The argument is still consumed, so later conversions keep their own.
        take();
        continue;
      default:
        // Unknown conversion: it consumes nothing and prints nothing.
        continue;
    }
    if (n > 0) out.append(buf, std::min<size_t>(size_t(n), sizeof buf - 1));
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace kestro

/*
 * Builds full layer paths from names as they are written. A name without a dot, slash or colon is
 * joined to the directory directly; other names are first made into one text, with or without the
 * directory, and then rebuilt component by component, which resolves "." and ".." and checks for
 * spaces. The return code tells a layer from a layer set by the trailing slash.
 */
#include "graphics/layer_path.h"

#include "base/errors.h"
#include "base/sjis.h"

namespace kestro::graphics {

int normalize_layer_path(std::string& out, std::string_view name, std::string_view dir,
                         bool allow_spaces, ErrorReporter* errors) {
  out.clear();
  // A plain byte search is enough: ".", "/" and ":" lie below 0x40, where no second byte of a
  // Shift-JIS character can fall.
  if (name.find_first_of("./:") == std::string_view::npos) {
    if (!dir.empty()) {
      out.append(dir);
      out.push_back('/');
    }
    out.append(name);
    return 0;
  }
  std::string text;
  if (name.substr(0, 2) == ":/") {
    text = name.substr(2);
  } else if (name.substr(0, 1) == ":") {
    text = name.substr(1);
  } else {
    if (!name.empty() && name[0] == '/') name.remove_prefix(1);
    if (!dir.empty()) {
      text.append(dir);
      text.push_back('/');
    }
    text.append(name);
  }

  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '/') {
      out.push_back('/');
      ++i;
      continue;
    }
    const size_t start = i;
    bool space = false;
    while (i < text.size() && text[i] != '/') {
      if (text[i] == ' ') space = true;
      // A double-byte character is stepped over whole; a lead byte that ends the text counts as
      // one byte, so i never passes the end.
      i += is_sjis_lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    }
    const std::string_view part = std::string_view(text).substr(start, i - start);
    const bool slash_follows = i < text.size();
    // With dir "W0" and name "x/../y", out holds "W0/x/" here, is cut back to "W0/", and the next
    // round appends "y".
    if (part == ".." && slash_follows) {
      // Drop the last component built, never above the start.
      while (!out.empty() && out.back() == '/') out.pop_back();
      while (!out.empty() && out.back() != '/') out.pop_back();
      while (i < text.size() && text[i] == '/') ++i;
      continue;
    }
    if (part == "." && slash_follows) {
      while (i < text.size() && text[i] == '/') ++i;
      continue;
    }
    // On this failure out is left holding the components built so far, so callers must not use it
    // after -1.
    if (space && !allow_spaces) {
      if (errors) errors->report_error_at(100242, true, {FormatArg(std::string(name))});
      return -1;
    }
    out.append(part);
  }
  if (!out.empty() && out.back() == '/') {
    out.pop_back();
    return 1;
  }
  return 0;
}

std::string numbered_layer_name(std::string_view base, long long number) {
  return std::string(base) + "." + std::to_string(number);
}

}  // namespace kestro::graphics

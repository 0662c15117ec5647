#include "tools/sdk/listing_text.h"

#include <cstdio>
#include <set>

#include "base/sjis.h"
#include "resources/loose_files.h"

namespace kestro::sdk {

std::string quote_text(const std::string& sjis) {
  std::string utf8 = sjis_to_utf8(sjis), out = "\"";
  for (char c : utf8) {
    if (c == '\\' || c == '"')
      out += '\\', out += c;
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out + "\"";
}

std::string hex_text(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t c : bytes) s += digits[c >> 4], s += digits[c & 15];
  return s;
}

std::string real_text(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  std::string s;
  // The lexer takes "e-" and "e" before a digit, not "e+".
  for (const char* p = buf; *p; ++p)
    if (!(*p == '+' && p > buf && (p[-1] == 'e' || p[-1] == 'E'))) s += *p;
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

bool survives_utf8(const std::string& sjis) {
  return utf8_to_sjis(sjis_to_utf8(sjis)) == sjis;
}

bool sayable_label_name(const std::string& sjis) {
  return !sjis.empty() && sjis.size() <= 255 && sjis.find_first_of(" \t;\r\n") == sjis.npos &&
         survives_utf8(sjis);
}

namespace {

// A name that project.ini's list and the file system give back unchanged: no list separator,
// no blank ends (the list is trimmed), no control characters, and no "." or ".." parts or
// doubled slashes that would name the file differently.
bool plain_file_name(const std::string& sjis) {
  if (sjis.empty() || sjis.front() == ' ' || sjis.back() == ' ' || !survives_utf8(sjis))
    return false;
  // In UTF-8 no part of a two-byte character reads as one of these.
  for (unsigned char c : sjis_to_utf8(sjis))
    if (c < 0x20 || c == 0x7F || c == ',' || c == '\\') return false;
  auto parts = split_relative_name(sjis);
  if (!parts) return false;
  std::string joined;
  for (const auto& p : *parts) joined += (joined.empty() ? "" : "/") + p;
  if (joined != sjis) return false;
  const std::string lower = sjis_ascii_lower(sjis);
  return lower != "project.ini" && lower != "errors.txt";
}

}  // namespace

std::vector<std::string> script_file_names(const std::vector<std::string>& sjis_names) {
  // Every name taken, and every folder that a taken name needs: a file cannot also be a folder.
  std::set<std::string> files, folders;
  auto free = [&](const std::string& name) {
    if (files.count(name) || folders.count(name)) return false;
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1))
      if (files.count(name.substr(0, slash))) return false;
    return true;
  };
  auto take = [&](const std::string& name) {
    files.insert(name);
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1))
      folders.insert(name.substr(0, slash));
  };
  std::vector<std::string> out(sjis_names.size());
  for (size_t n = 0; n < sjis_names.size(); ++n) {
    const std::string utf8 = sjis_to_utf8(sjis_names[n]);
    if (plain_file_name(sjis_names[n]) && free(utf8)) {
      out[n] = utf8;
      take(utf8);
    }
  }
  for (size_t n = 0; n < sjis_names.size(); ++n) {
    if (!out[n].empty()) continue;
    char name[48];
    std::snprintf(name, sizeof name, "script%05zu.kts", n);
    for (int k = 2; !free(name); ++k) std::snprintf(name, sizeof name, "script%05zu_%d.kts", n, k);
    out[n] = name;
    take(name);
  }
  return out;
}

}  // namespace kestro::sdk

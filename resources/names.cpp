/*
 * Compares and normalises Shift-JIS names byte by byte, folding only A to Z. A trail byte can have
 * the value of a letter or a backslash, and only the lead byte before it tells them apart, so
 * equality, ordering and normalising walk each name from its start. The functions share no state
 * and can be called in any order.
 */
#include "resources/names.h"

#include <vector>

#include "base/sjis.h"

namespace kestro {

namespace {
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
}  // namespace

bool sjis_equal_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // A lead byte that ends the name has no trail byte and is compared as a single byte.
    if (is_sjis_lead(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

int sjis_compare_ignore_case(std::string_view a, std::string_view b) {
  // Each name has its own two-byte characters: a trail byte is never folded.
  bool a_trail = false, b_trail = false;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto ca = static_cast<unsigned char>(a_trail ? a[i] : ascii_lower(a[i]));
    const auto cb = static_cast<unsigned char>(b_trail ? b[i] : ascii_lower(b[i]));
    a_trail = !a_trail && is_sjis_lead(static_cast<unsigned char>(a[i])) && i + 1 < a.size();
    b_trail = !b_trail && is_sjis_lead(static_cast<unsigned char>(b[i])) && i + 1 < b.size();
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // With one name a prefix of the other, the shorter sorts first: "ab" before "ABC".
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool ends_with_ignore_case(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  name = name.substr(name.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i)
    if (ascii_lower(name[i]) != ascii_lower(suffix[i])) return false;
  return true;
}

// For example, ".\PAC\..\Img\A.PNG" splits into ".", "PAC", "..", "Img" and "A.PNG"; ".." removes
// "PAC", and the result is "img\a.png".
std::string normalise_media_name(std::string_view name) {
  std::string n = replace_sjis_char(name, '\\', '/');
  bool has_dot_slash_colon = false;
  for (size_t i = 0; i < n.size(); ++i) {
    if (is_sjis_lead(static_cast<unsigned char>(n[i])) && i + 1 < n.size()) {
      ++i;
      continue;
    }
    if (n[i] == '.' || n[i] == '/' || n[i] == ':') has_dot_slash_colon = true;
  }
  if (has_dot_slash_colon) {
    std::string_view rest = n;
    // The colon goes first, so ":/a" loses both characters but "/:a" only its slash.
    if (!rest.empty() && rest[0] == ':') rest.remove_prefix(1);
    if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
    // Split on single-byte slashes only: a trail byte may equal '/'.
    std::vector<std::string> parts;
    std::string cur;
    for (size_t i = 0; i < rest.size(); ++i) {
      const char c = rest[i];
      if (is_sjis_lead(static_cast<unsigned char>(c)) && i + 1 < rest.size()) {
        cur += c;
        cur += rest[++i];
        continue;
      }
      if (c == '/') {
        parts.push_back(std::move(cur));
        // A moved-from string has no specified content, so it is emptied before the next segment.
        cur.clear();
      } else {
        cur += c;
      }
    }
    parts.push_back(std::move(cur));
    std::vector<std::string> out;
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string& p = parts[i];
      if (p == ".") continue;
      if (p == "..") {
        // With nothing left to remove, ".." simply drops out: "../a" gives "a".
        if (!out.empty()) out.pop_back();
        continue;
      }
      // Only an empty last segment is dropped; an inner one stays, so "a//b" keeps both
      // separators.
      if (p.empty() && i + 1 == parts.size()) continue;  // trailing slash
      out.push_back(p);
    }
    n.clear();
    for (size_t i = 0; i < out.size(); ++i) {
      if (i) n += '/';
      n += out[i];
    }
  }
  return replace_sjis_char(sjis_ascii_lower(n), '/', '\\');
}

}  // namespace kestro

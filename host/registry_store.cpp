/*
 * Answers registry reads from a text file and, where that has no matching line, from facts about
 * the user's folders and fonts. Nothing is cached: each read or delete parses the whole file
 * again, so edits by hand take effect at the next call. Deletions drop lines from the parsed list
 * and hand the rest to rewrite, which replaces the file in one step. Keys and names arrive in
 * Shift-JIS and are converted to UTF-8 before any comparison.
 */
#include "host/registry_store.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/sjis.h"

namespace kestro::host {

namespace {

// Lowers ASCII letters and drops trailing backslashes, so "Software\Game\" equals "software\game".
// It needs UTF-8, where a backslash byte is never part of a longer character.
std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

bool same(std::string_view a, std::string_view b) {
  return folded(a) == folded(b);
}

std::string default_name(std::string_view name) {
  return name == "@" ? std::string() : std::string(name);
}

// Compared directly with a folded key, so entries here must be lower case and have no trailing
// backslash.
constexpr std::string_view kShellFolders[] = {
    "hkey_current_user\\software\\microsoft\\windows\\currentversion\\explorer\\shell folders",
    "hkey_current_user\\software\\microsoft\\windows\\currentversion\\explorer\\user shell "
    "folders",
};
constexpr std::string_view kFontKeys[] = {
    "hkey_local_machine\\software\\microsoft\\windows nt\\currentversion\\fonts",
    "hkey_local_machine\\software\\microsoft\\windows\\currentversion\\fonts",
};

template <size_t N>
bool one_of(const std::string& key, const std::string_view (&keys)[N]) {
  for (auto k : keys)
    if (key == k) return true;
  return false;
}

std::optional<uint64_t> parse_number(std::string_view v) {
  const std::string text(v);
  char* end = nullptr;
  // Base 0 lets the prefix choose the base: "0x10" is 16, "010" is 8 and "10" is 10.
  const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0') return std::nullopt;
  return uint64_t(n);
}

}  // namespace

std::string RegistryStore::default_file() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string dir;
  // A relative XDG_CONFIG_HOME is ignored in favour of the home folder.
  if (config && config[0] == '/') {
    dir = config;
  } else {
    const char* home = std::getenv("HOME");
    dir = std::string(home ? home : "") + "/.config";
  }
  return dir + "/kestro/registry.txt";
}

std::optional<std::string> registry_value_bytes(std::string_view type, std::string_view value) {
  if (type == "REG_SZ" || type == "REG_EXPAND_SZ") return utf8_to_sjis(value);
  if (type == "REG_DWORD" || type == "REG_QWORD") {
    const auto n = parse_number(value);
    if (!n) return std::nullopt;
    std::string bytes(type == "REG_DWORD" ? 4 : 8, '\0');
    // Lowest byte first: a REG_DWORD of 258 becomes 02 01 00 00. Bits above the type's width are
    // dropped.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((*n >> (8 * i)) & 0xFF);
    return bytes;
  }
  if (type == "REG_BINARY") {
    std::string bytes, digits;
    for (char c : value) {
      // Separators may stand anywhere, even within a pair: "0A,ff" and "0 Aff" both give the bytes
      // 0A FF.
      if (c == ' ' || c == ',') continue;
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
      digits += c;
      if (digits.size() == 2) {
        bytes += char(std::strtoul(digits.c_str(), nullptr, 16));
        digits.clear();
      }
    }
    // A digit left without its partner makes the whole value invalid.
    if (!digits.empty()) return std::nullopt;
    return bytes;
  }
  return std::nullopt;
}

// Keeps a Line for every line of the file, comments and malformed ones included, because rewrite
// writes the file back from this list. A missing file gives an empty list.
std::vector<RegistryStore::Line> RegistryStore::read_lines() const {
  std::vector<Line> lines;
  std::ifstream in(file_, std::ios::binary);
  std::string text;
  while (std::getline(in, text)) {
    // Accepts files with Windows line ends; a later rewrite stores them with plain line feeds.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    Line line;
    line.text = text;
    if (!text.empty() && text[0] != '#') {
      std::vector<std::string> fields;
      size_t start = 0;
      // Only the first three tabs separate fields, so the value may contain tabs itself.
      for (int k = 0; k < 3; ++k) {
        const size_t tab = text.find('\t', start);
        if (tab == std::string::npos) break;
        fields.push_back(text.substr(start, tab - start));
        start = tab + 1;
      }
      // With fewer than three tabs the line is no entry: lookups pass over it and deletions leave
      // it in place.
      if (fields.size() == 3) {
        line.entry = true;
        line.key = fields[0];
        line.name = default_name(fields[1]);
        line.type = fields[2];
        line.value = text.substr(start);
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The key must already be folded, as read passes it; the name comes as the script wrote it.
std::optional<std::string> RegistryStore::fact(const std::string& key,
                                               const std::string& name) const {
  if (one_of(key, kShellFolders)) {
    const std::string n = folded(name);
    const std::string* dir = n == "personal" || n == "my documents"   ? &facts_.documents_dir
                             : n == "appdata" || n == "local appdata" ? &facts_.data_dir
                             : n == "desktop"                         ? &facts_.desktop_dir
                             : n == "fonts"                           ? &facts_.fonts_dir
                                                                      : nullptr;
    if (dir && !dir->empty()) return utf8_to_sjis(*dir);
    return std::nullopt;
  }
  if (one_of(key, kFontKeys) && facts_.font_file) {
    // "MS Gothic & MS PGothic & MS UI Gothic (TrueType)": any of the families will do.
    std::string families = name;
    const size_t kind = families.rfind(" (");
    if (kind != std::string::npos) families.resize(kind);
    size_t start = 0;
    // For "MS Gothic & MS PGothic" the first pass takes bytes 0 to 8 and the next starts at 12,
    // past the three bytes of " & ". After the last family start exceeds the size, which ends the
    // loop.
    while (start <= families.size()) {
      size_t end = families.find(" & ", start);
      if (end == std::string::npos) end = families.size();
      if (auto file = facts_.font_file(families.substr(start, end - start)))
        return utf8_to_sjis(*file);
      start = end + 3;
    }
  }
  return std::nullopt;
}

std::optional<std::string> RegistryStore::read(std::string_view key_sjis,
                                               std::string_view name_sjis) const {
  const std::string key = sjis_to_utf8(key_sjis), name = sjis_to_utf8(name_sjis);
  // The file is searched before the facts, so a line written by hand overrides them, and the first
  // of several matching lines wins. A matching line whose value does not parse gives nothing; the
  // facts are not asked then.
  for (const Line& line : read_lines())
    if (line.entry && same(line.key, key) && same(line.name, name))
      return registry_value_bytes(line.type, line.value);
  return fact(folded(key), name);
}

int RegistryStore::rewrite(const std::vector<Line>& lines) const {
  // The temporary file lies beside the real one because rename cannot move a file across file
  // systems. The process id keeps two running programs from sharing it.
  const std::string temporary = file_ + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const Line& line : lines) out << line.text << '\n';
    // Flushed before the check so that a full disk shows up here, while the old file is still
    // untouched.
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      return -1;
    }
  }
  // rename replaces the old file in one step, so a reader sees either the old or the new content.
  if (std::rename(temporary.c_str(), file_.c_str()) != 0) {
    std::remove(temporary.c_str());
    return -1;
  }
  return 0;
}

int RegistryStore::delete_value(std::string_view key_sjis, std::string_view name_sjis) {
  const std::string key = sjis_to_utf8(key_sjis), name = sjis_to_utf8(name_sjis);
  std::vector<Line> lines = read_lines();
  const size_t before = lines.size();
  // Every duplicate of the value goes; otherwise the next one in the file would show up in later
  // reads.
  std::erase_if(lines,
                [&](const Line& l) { return l.entry && same(l.key, key) && same(l.name, name); });
  // Without a match the file is not written. This also covers values that exist only as facts,
  // which cannot be deleted.
  return lines.size() == before ? -1 : rewrite(lines);
}

int RegistryStore::delete_key(std::string_view key_sjis) {
  const std::string key = folded(sjis_to_utf8(key_sjis));
  std::vector<Line> lines = read_lines();
  // The added backslash limits the test to real subkeys: "Maker\Game\Save" blocks deleting
  // "Maker\Game", but "Maker\Game2" does not.
  for (const Line& l : lines)
    if (l.entry && folded(l.key).starts_with(key + "\\")) return -1;
  const size_t before = lines.size();
  std::erase_if(lines, [&](const Line& l) { return l.entry && folded(l.key) == key; });
  return lines.size() == before ? -1 : rewrite(lines);
}

}  // namespace kestro::host

namespace kestro::host {

// The value must exist, or nothing changes. Without subkeys, the key's other values go with it in
// the same rewrite.
int RegistryStore::delete_value_and_key(std::string_view key_sjis, std::string_view name_sjis) {
  const std::string key = folded(sjis_to_utf8(key_sjis)), name = sjis_to_utf8(name_sjis);
  std::vector<Line> lines = read_lines();
  const size_t before = lines.size();
  std::erase_if(
      lines, [&](const Line& l) { return l.entry && folded(l.key) == key && same(l.name, name); });
  if (lines.size() == before) return -1;
  bool subkeys = false;
  for (const Line& l : lines) subkeys |= l.entry && folded(l.key).starts_with(key + "\\");
  if (!subkeys)
    std::erase_if(lines, [&](const Line& l) { return l.entry && folded(l.key) == key; });
  // With subkeys present the value's removal is still written, but the key stays and the result is
  // -1. A caller cannot take -1 to mean that nothing was deleted.
  return rewrite(lines) == 0 && !subkeys ? 0 : -1;
}

}  // namespace kestro::host

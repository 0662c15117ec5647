/*
 * Splits settings text into trimmed key and value strings in a map, which get then searches by
 * exact key; section lines are skipped and add no prefix to the keys below them.
 */
#include "shell/game_settings.h"

namespace kestro {

namespace {
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}
}  // namespace

std::optional<std::string> GameSettings::get(const std::string& key) const {
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

GameSettings parse_game_settings(std::string_view text) {
  GameSettings s;
  // A UTF-8 byte order mark left in place would become part of the first key.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(trim(line.substr(0, eq)));
    if (key.empty()) continue;
    // The split is at the first '=', so "title = a=b" stores "a=b"; a repeated key keeps its last
    // value.
    s.values[key] = std::string(trim(line.substr(eq + 1)));
  }
  return s;
}

}  // namespace kestro

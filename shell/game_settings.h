#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestro {

// The per-game settings file `kestro.ini` in the game folder: "key = value" lines in UTF-8,
// '#' or ';' starts a comment. It names what the runtime cannot know from the game data, above
// all the short title from which the script key is computed.
struct GameSettings {
  std::map<std::string, std::string> values;
  std::optional<std::string> get(const std::string& key) const;
};

inline constexpr const char* kGameSettingsFile = "kestro.ini";

// Parses the text of a settings file. Lines without '=' are ignored.
GameSettings parse_game_settings(std::string_view text);

}  // namespace kestro

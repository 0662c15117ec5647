#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class ErrorReporter;

// Loads game files by their Windows-style name ("ktbin\\kte.kbn", Shift-JIS) from the game folder.
class FileLayer {
 public:
  explicit FileLayer(ErrorReporter& errors) : errors_(errors) {}

  void set_game_dir(std::string dir);  // with a trailing '/'
  const std::string& game_dir() const { return game_dir_; }

  // The whole file, or nullopt. With `report_errors`, a missing file reports 104060 and an
  // unreadable one 104010 (both with stop).
  std::optional<std::vector<uint8_t>> load(std::string_view name, bool report_errors);

  // The path on disk of a loose file, or nullopt when it does not exist or the name would leave
  // the game folder (".." components, absolute paths, drive letters).
  std::optional<std::string> resolve_loose(std::string_view name) const;

 private:
  ErrorReporter& errors_;
  std::string game_dir_;
};

// Splits a Windows-style name into safe relative components; nullopt for names that would leave
// the folder they are relative to.
std::optional<std::vector<std::string>> split_relative_name(std::string_view name);

}  // namespace kestro

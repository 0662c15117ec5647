#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::host {

// A script named a path outside the folders the host commands may use (path).
inline constexpr int kErrorPathOutside = 109010;

// Where the host commands may read, write, create and delete: the game folder, the save folder
// and the user's documents folder, nothing else. Scripts name files Windows-style (Shift-JIS,
// backslashes, relative to the game folder); a name becomes a path on disk here and is refused
// when it would leave those folders, by its text ("..", absolute paths, drive letters) or through
// a link on the way.
class HostPaths {
 public:
  enum class Use {
    read,
    write,
    remove,  // the last component is not followed: a link is removed, never what it names
  };

  // The folders (UTF-8 paths on disk; empty ones are skipped). Relative folders are taken
  // against the process's current folder now, once.
  void set_roots(const std::string& game_dir, const std::string& save_dir,
                 const std::string& documents_dir);
  // The folder against which relative names are taken: the game folder until a script chooses
  // another one of the allowed folders (the current-folder operation).
  const std::string& current_dir() const { return current_; }
  bool set_current_dir(std::string_view sjis_name);

  // A script's name as an absolute path on disk (UTF-8), or nothing when it lies outside the
  // folders. `name` is Shift-JIS with "\" or "/" separators.
  std::optional<std::string> resolve(std::string_view sjis_name, Use use) const;
  // The absolute form of the name without the check, for the refusal's message.
  std::string absolute(std::string_view sjis_name) const;

  // "/a/./b/../c" -> "/a/c": an absolute path with "." and ".." taken out, no trailing slash.
  static std::string normalize(std::string_view absolute_utf8);

 private:
  bool inside(const std::string& path) const;
  bool real_inside(const std::string& path) const;  // through links

  std::vector<std::string> roots_;       // normalised, without a trailing slash
  std::vector<std::string> real_roots_;  // the same through their links
  std::string current_;                  // with a trailing slash
};

}  // namespace kestro::host

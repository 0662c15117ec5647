#pragma once
#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestro {

// Splits a Windows-style name into safe relative components: backslashes and slashes separate,
// empty and "." components drop out, ".." removes the component before it. nullopt for a name
// that would leave the folder it is relative to (".." past the start, an absolute path, a drive
// letter) and for an empty name.
std::optional<std::vector<std::string>> split_relative_name(std::string_view name);

// Finds loose files of a game folder by their Windows-style names (Shift-JIS, any letter case).
// A name resolves by its exact path first, then component by component: the exact name, the
// UTF-8 form of a Shift-JIS name, then a match without regard to case among the folder's
// entries. Folder listings are cached and listed again when the folder changes. Nothing resolves
// outside the game folder, through ".." or through a link. Safe to call from several threads.
class LooseFiles {
 public:
  enum class Want { file, folder };

  void set_root(std::string dir);  // the game folder, with a trailing '/'
  const std::string& root() const { return root_; }

  // The path on disk, or nullopt when there is no such file (or folder).
  std::optional<std::string> resolve(std::string_view name, Want want = Want::file);

  void forget();  // drops every cached listing

 private:
  struct Listing {
    struct timespec mtime {};
    // Folded name -> name on disk (the first in name order when several fold alike).
    std::unordered_map<std::string, std::string> by_folded;
  };
  const Listing* listing(const std::string& dir);  // mutex_ held
  std::optional<std::string> match_component(const std::string& dir, const std::string& part,
                                             bool last, Want want);
  // `path` is a file (or folder) of the wanted kind that lies inside the game folder once links
  // are followed. mutex_ held.
  bool usable(const std::string& path, Want want);
  bool real_path_inside(const std::string& path);  // mutex_ held

  std::string root_ = "./";
  std::mutex mutex_;
  std::unordered_map<std::string, Listing> listings_;
  std::unordered_map<std::string, std::string> resolved_;  // "f:"/"d:" + name -> path on disk
  std::unordered_map<std::string, bool> folder_inside_;    // folder (with '/') -> inside the root
  std::string real_root_;                                  // the game folder, links resolved
};

}  // namespace kestro

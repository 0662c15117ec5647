/*
 * Maps the file names scripts use to absolute paths on disk and refuses those that leave the
 * allowed folders. set_roots has to come first, because without roots every name is refused.
 * resolve then tests a name twice, by its text against roots_ and through links against
 * real_roots_. Relative names hang on current_, which set_current_dir changes only to a folder
 * that resolve accepted.
 */
#include "host/host_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "base/sjis.h"

namespace kestro::host {

namespace {

// realpath needs the path to exist, so an empty result means a missing file or a dangling link.
std::string real_path(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The slash after the root must match too: "/game/a" is under "/game", "/game2" is not.
bool under(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string process_dir() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
}

// A drive-letter path ("C:\...") names a Windows volume, which has no place here.
bool drive_path(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

}  // namespace

std::string HostPaths::normalize(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      // A ".." at the top is dropped, so the result cannot climb above "/".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (auto p : parts) (out += '/') += p;
  return out.empty() ? "/" : out;
}

void HostPaths::set_roots(const std::string& game_dir, const std::string& save_dir,
                          const std::string& documents_dir) {
  roots_.clear();
  real_roots_.clear();
  const std::string here = process_dir();
  // The game folder comes first because roots_.front() becomes the current folder below.
  for (const std::string* dir : {&game_dir, &save_dir, &documents_dir}) {
    if (dir->empty()) continue;
    const std::string root = normalize((*dir)[0] == '/' ? *dir : here + "/" + *dir);
    roots_.push_back(root);
    const std::string real = real_path(root);
    if (!real.empty()) real_roots_.push_back(real);
  }
  current_ = roots_.empty() ? std::string("/") : roots_.front() + "/";
}

bool HostPaths::set_current_dir(std::string_view sjis_name) {
  const auto path = resolve(sjis_name, Use::read);
  struct stat st {};
  if (!path || stat(path->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // absolute joins current_ and the name without adding a separator, so the slash must be here.
  current_ = *path == "/" ? *path : *path + "/";
  return true;
}

std::string HostPaths::absolute(std::string_view sjis_name) const {
  // Separators first: a trail byte of a two-byte character may equal the backslash.
  const std::string name = sjis_to_utf8(replace_sjis_char(sjis_name, '\\', '/'));
  return normalize(!name.empty() && name[0] == '/' ? name : current_ + name);
}

bool HostPaths::inside(const std::string& path) const {
  for (const auto& r : roots_)
    if (under(path, r)) return true;
  return false;
}

bool HostPaths::real_inside(const std::string& path) const {
  for (const auto& r : real_roots_)
    if (under(path, r)) return true;
  // A root that did not exist when set_roots ran has no entry in real_roots_; its plain path is
  // compared instead.
  return inside(path);
}

std::optional<std::string> HostPaths::resolve(std::string_view sjis_name, Use use) const {
  if (sjis_name.empty() || drive_path(sjis_name)) return std::nullopt;
  const std::string path = absolute(sjis_name);
  if (!inside(path)) return std::nullopt;
  // The folders on the way, through their links, must stay inside too: the deepest one that
  // exists decides, as everything below it is made here.
  std::string folder = parent_of(path);
  // For "/g/new/sub/a.txt" with only "/g" present, the loop climbs from "/g/new/sub" to "/g".
  // lstat also stops at a dangling link, which real_path then turns into a refusal.
  struct stat st {};
  while (folder != "/" && lstat(folder.c_str(), &st) != 0) folder = parent_of(folder);
  const std::string real_folder = real_path(folder);
  if (real_folder.empty() || !real_inside(real_folder)) return std::nullopt;
  // Reading or writing would follow a link in the last place, so its target must lie inside as
  // well.
  if (use != Use::remove && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    const std::string target = real_path(path);
    if (target.empty() || !real_inside(target)) return std::nullopt;
  }
  // One root may lie within another: with "/g" and "/g/save", removing "/g/save" passes the checks
  // above and is stopped here.
  if (use == Use::remove && inside(path)) {
    for (const auto& r : roots_)
      if (path == r) return std::nullopt;  // never one of the folders themselves
  }
  return path;
}

}  // namespace kestro::host

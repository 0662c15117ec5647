#include "resources/loose_files.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>

#include "base/sjis.h"

namespace kestro {

namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string ascii_fold(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// A name on disk folds as UTF-8 when it is valid UTF-8, else as Shift-JIS bytes.
std::string fold_disk_name(std::string_view name) {
  return is_valid_utf8(name) ? ascii_fold(name) : sjis_ascii_lower(name);
}

bool has_kind(const std::string& path, LooseFiles::Want want) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return want == LooseFiles::Want::file ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::vector<std::string>> split_relative_name(std::string_view name) {
  std::string n = replace_sjis_char(name, '\\', '/');
  if (n.empty() || n[0] == '/') return std::nullopt;
  if (n.size() >= 2 && n[1] == ':') return std::nullopt;  // drive letter
  std::vector<std::string> parts;
  std::string cur;
  auto flush = [&]() -> bool {
    if (cur == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!cur.empty() && cur != ".") {
      parts.push_back(cur);
    }
    cur.clear();
    return true;
  };
  for (size_t i = 0; i < n.size(); ++i) {
    if (is_sjis_lead(static_cast<unsigned char>(n[i])) && i + 1 < n.size()) {
      cur += n[i];
      cur += n[++i];
    } else if (n[i] == '/') {
      if (!flush()) return std::nullopt;
    } else {
      cur += n[i];
    }
  }
  if (!flush() || parts.empty()) return std::nullopt;
  return parts;
}

void LooseFiles::set_root(std::string dir) {
  if (dir.empty()) dir = "./";
  if (dir.back() != '/') dir.push_back('/');
  std::lock_guard lock(mutex_);
  root_ = std::move(dir);
  listings_.clear();
  resolved_.clear();
  folder_inside_.clear();
  real_root_.clear();
}

void LooseFiles::forget() {
  std::lock_guard lock(mutex_);
  listings_.clear();
  resolved_.clear();
  folder_inside_.clear();
  real_root_.clear();
}

// Links in a game folder are followed only as far as the folder reaches: a link whose target
// stays inside it keeps working (it reaches nothing that a script could not name anyway, and
// development folders share data that way), one that leads out is refused like a name with
// "..". The file itself is looked at each time; the verdict on its folder is kept with the
// listings, since a game folder does not rearrange its folders while the game runs.
bool LooseFiles::usable(const std::string& path, Want want) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return has_kind(path, want) && real_path_inside(path);
  if (want == Want::file ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) return false;
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  auto it = folder_inside_.find(folder);
  if (it == folder_inside_.end()) {
    if (folder_inside_.size() >= 4096) folder_inside_.clear();
    it = folder_inside_.emplace(folder, real_path_inside(folder)).first;
  }
  return it->second;
}

bool LooseFiles::real_path_inside(const std::string& path) {
  char real[PATH_MAX];
  if (real_root_.empty()) {
    if (!realpath(root_.c_str(), real)) return false;
    real_root_ = real;
  }
  if (!realpath(path.c_str(), real)) return false;
  const std::string_view r = real;
  if (real_root_ == "/") return true;
  return r.starts_with(real_root_) &&
         (r.size() == real_root_.size() || r[real_root_.size()] == '/');
}

const LooseFiles::Listing* LooseFiles::listing(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    listings_.erase(dir);
    return nullptr;
  }
  auto it = listings_.find(dir);
  if (it != listings_.end() && it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
      it->second.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return &it->second;
  Listing l;
  l.mtime = st.st_mtim;
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (auto& n : names) l.by_folded.emplace(fold_disk_name(n), n);
  return &(listings_[dir] = std::move(l));
}

std::optional<std::string> LooseFiles::match_component(const std::string& dir,
                                                       const std::string& part, bool last,
                                                       Want want) {
  const Want kind = last ? want : Want::folder;
  const std::string utf8 = is_ascii(part) ? part : sjis_to_utf8(part);
  for (const std::string* c : {&part, &utf8})
    if (has_kind(dir + *c, kind)) return dir + *c;
  const Listing* l = listing(dir);
  if (!l) return std::nullopt;
  for (const std::string& key : {sjis_ascii_lower(part), ascii_fold(utf8)}) {
    auto it = l->by_folded.find(key);
    if (it != l->by_folded.end() && has_kind(dir + it->second, kind)) return dir + it->second;
  }
  return std::nullopt;
}

std::optional<std::string> LooseFiles::resolve(std::string_view name, Want want) {
  auto parts = split_relative_name(name);
  if (!parts) return std::nullopt;
  std::lock_guard lock(mutex_);
  std::string exact = root_;
  for (size_t i = 0; i < parts->size(); ++i) exact += (i ? "/" : "") + (*parts)[i];
  if (usable(exact, want)) return exact;

  std::string key = (want == Want::file ? "f:" : "d:") + std::string(name);
  if (auto it = resolved_.find(key); it != resolved_.end()) {
    if (usable(it->second, want)) return it->second;
    resolved_.erase(it);
  }
  std::string dir = root_;
  for (size_t i = 0; i < parts->size(); ++i) {
    const bool last = i + 1 == parts->size();
    auto found = match_component(dir, (*parts)[i], last, want);
    if (!found) return std::nullopt;
    dir = last ? *found : *found + "/";
  }
  if (!usable(dir, want)) return std::nullopt;
  // Names come from scripts; a game that asks for very many different ones starts afresh.
  if (resolved_.size() >= 65536) resolved_.clear();
  resolved_[key] = dir;
  return dir;
}

}  // namespace kestro

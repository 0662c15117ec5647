/*
 * Fills a list of names from a folder on disk or from the entries of the pack archives. Both
 * listings append to the caller's list through add, which holds the shared limit, so several calls
 * can build one list. Names already in it count toward the limit.
 */
#include "host/name_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "base/sjis.h"
#include "resources/pack_archives.h"

namespace kestro::host {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool ends_with_extension(std::string_view name, std::string_view filter) {
  if (filter.empty()) return true;
  // The dot is required: the filter "dat" takes "save.DAT" but neither "savedat" nor "dat".
  if (name.size() < filter.size() + 1 || name[name.size() - filter.size() - 1] != '.') return false;
  const std::string_view tail = name.substr(name.size() - filter.size());
  for (size_t i = 0; i < filter.size(); ++i)
    if (lower(tail[i]) != lower(filter[i])) return false;
  return true;
}

// A name on disk as the scripts see names: Shift-JIS (raw Shift-JIS names stay as they are).
std::string script_name(const std::string& disk_name) {
  return is_valid_utf8(disk_name) ? utf8_to_sjis(disk_name) : disk_name;
}

// The classic bounded comparison: at most `n` bytes, a shorter text ends at its terminator.
bool same_prefix(std::string_view a, std::string_view b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const char x = i < a.size() ? lower(a[i]) : '\0';
    const char y = i < b.size() ? lower(b[i]) : '\0';
    if (x != y) return false;
    // Both texts ended together within the limit. A prefix of "ab" therefore matches only "ab",
    // since "abc" already differs at the third byte.
    if (x == '\0') return true;
  }
  return true;
}

// The push that reaches the limit already reports full, so the 8192nd name is stored and the
// listing still stops.
Listing add(std::vector<std::string>& names, std::string name) {
  if (names.size() >= kNameListLimit) return Listing::full;
  names.push_back(std::move(name));
  return names.size() >= kNameListLimit ? Listing::full : Listing::done;
}

}  // namespace

Listing list_folder(const std::string& folder, std::string_view filter_sjis, bool include_folders,
                    std::vector<std::string>& names) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return Listing::failed;
  std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    const std::string path = folder + (folder.ends_with('/') ? "" : "/") + name;
    // lstat does not follow links, so a link to a folder is listed as a file and has to pass the
    // filter. An entry that vanished since readdir is skipped.
    if (lstat(path.c_str(), &st) != 0) continue;
    entries.emplace_back(name, S_ISDIR(st.st_mode));
  }
  closedir(dir);
  // readdir gives no fixed order. Sorting compares the bytes of the names on disk, before
  // conversion to Shift-JIS.
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, is_folder] : entries) {
    const std::string sjis = script_name(name);
    if (is_folder ? !include_folders : !ends_with_extension(sjis, filter_sjis)) continue;
    if (add(names, is_folder ? sjis + "/" : sjis) == Listing::full) return Listing::full;
  }
  return Listing::done;
}

Listing list_pack_files(const PackArchives& packs, std::string_view prefix_sjis,
                        std::vector<std::string>& names) {
  // Names from earlier calls count as seen. The set compares exact bytes, so names that differ
  // only in case are both kept.
  std::unordered_set<std::string> seen(names.begin(), names.end());
  for (size_t i = 0; i < packs.entry_count(); ++i) {
    const std::string& name = packs.entry_record(i).name;
    if (!same_prefix(name, prefix_sjis, 9) || !seen.insert(name).second) continue;
    if (add(names, name) == Listing::full) return Listing::full;
  }
  return Listing::done;
}

}  // namespace kestro::host

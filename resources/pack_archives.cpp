#include "resources/pack_archives.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_map>

#include "base/errors.h"
#include "base/format.h"
#include "base/hash.h"
#include "base/sjis.h"
#include "resources/names.h"
#include "resources/pack_entry.h"
#include "resources/pack_format.h"

namespace kestro {

namespace {

constexpr int kMaxFolders = 1000;
constexpr int kMaxFolderDepth = 32;
constexpr std::string_view kConfigurationName = "ktbin\\ktcfg.kbn";

struct DirEntry {
  std::string disk_name;  // as on disk
  std::string sjis_name;  // the engine's form
  bool is_dir = false;
};

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The folder's entries in name order, so that the pack order does not depend on the file
// system's listing order.
std::vector<DirEntry> list_folder(const std::string& disk_dir) {
  std::vector<DirEntry> out;
  DIR* d = opendir(disk_dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    const std::string full = disk_dir + name;
    if (stat(full.c_str(), &st) != 0) continue;
    DirEntry de;
    de.disk_name = name;
    de.sjis_name = !is_ascii(name) && is_valid_utf8(name) ? utf8_to_sjis(name) : name;
    de.is_dir = S_ISDIR(st.st_mode);
    if (!de.is_dir && !S_ISREG(st.st_mode)) continue;
    out.push_back(std::move(de));
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
    std::string la = sjis_ascii_lower(a.sjis_name), lb = sjis_ascii_lower(b.sjis_name);
    return la != lb ? la < lb : a.disk_name < b.disk_name;
  });
  return out;
}

// 1..9 for "update1.kpf" .. "update9.kpf" (any case), else 0.
int update_number(std::string_view file_name) {
  if (file_name.size() != 11 || !ends_with_ignore_case(file_name, ".kpf")) return 0;
  if (!sjis_equal_ignore_case(file_name.substr(0, 6), "update")) return 0;
  const char c = file_name[6];
  return c >= '1' && c <= '9' ? c - '0' : 0;
}

// The base name of an archive path, without folder and extension.
std::string_view base_name(std::string_view path) {
  size_t slash = path.find_last_of('\\');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  size_t dot = path.find_last_of('.');
  if (dot != std::string_view::npos) path = path.substr(0, dot);
  return path;
}

bool is_update_archive(const PackArchive& a) {
  if (a.embedded) return false;
  std::string_view b = base_name(a.path);
  return b.size() == 7 && sjis_equal_ignore_case(b.substr(0, 6), "update") && b[6] >= '1' &&
         b[6] <= '9';
}

}  // namespace

int PackArchives::OpenPackList(const PackListOptions& options) {
  archives_.clear();
  entries_.clear();
  hashes_.clear();
  entry_total_ = 0;
  data_in_packs_ = false;
  if (options.packaged) {
    PackArchive a;
    a.path = std::string(1, '\x01');
    a.disk_path = options.executable;
    a.embedded = true;
    a.base = uint64_t(options.data_start);
    a.end = uint64_t(options.data_end);
    if (register_archive(std::move(a)) < 0) return -1;
    data_in_packs_ = true;
  } else if (scan_game_folder(options.game_dir) != 0) {
    return -1;
  }
  return build_index();
}

int PackArchives::scan_game_folder(const std::string& game_dir) {
  struct Folder {
    std::string path;  // Shift-JIS, relative, backslashes
    std::string disk;  // with a trailing '/'
    int depth;
  };
  std::vector<Folder> folders{{".", game_dir.empty() ? "./" : game_dir, 1}};
  std::array<PackArchive, 10> updates;
  for (size_t next = 0; next < folders.size(); ++next) {
    const Folder folder = folders[next];
    for (const DirEntry& e : list_folder(folder.disk)) {
      if (e.is_dir) {
        if (folder.depth > 1 || !sjis_equal_ignore_case(e.sjis_name, "pac")) continue;
        if (folders.size() >= size_t(kMaxFolders)) {
          errors_.report_error(104110, true);
          return -1;
        }
        if (folder.depth >= kMaxFolderDepth) {
          errors_.report_error(104111, true);
          return -1;
        }
        folders.push_back(
            {folder.path + "\\" + e.sjis_name, folder.disk + e.disk_name + "/", folder.depth + 1});
        continue;
      }
      if (e.sjis_name.size() < 4 || !ends_with_ignore_case(e.sjis_name, ".kpf")) continue;
      PackArchive a;
      a.path = sjis_ascii_lower(folder.path + "\\" + e.sjis_name);
      a.disk_path = folder.disk + e.disk_name;
      if (int n = update_number(e.sjis_name)) {
        updates[size_t(n)] = std::move(a);  // a later find of the same name replaces it
        continue;
      }
      if (register_archive(std::move(a)) < 0) return -1;
    }
  }
  // Update archives register last, in number order, so that they supersede everything else.
  for (int n = 1; n <= 9; ++n)
    if (!updates[size_t(n)].path.empty())
      if (register_archive(std::move(updates[size_t(n)])) < 0) return -1;
  return 0;
}

int PackArchives::register_archive(PackArchive archive) {
  auto source = FilePackSource::open(archive.disk_path, archive.base, archive.end);
  if (!source) {
    errors_.report_error(901040, true, {FormatArg(archive.path)});
    return -1;
  }
  PackHeader h;
  const bool complete = read_pack_header(*source, h);
  if (!h.magic_ok) {
    // Not an archive (an empty file too): skipped, as it always was, so that a stray file named
    // .kpf cannot keep a game from starting. Nobody is shown anything, but a game that misses
    // its pictures must say why somewhere: the log names the file.
    errors_.log_error(104160, false, {FormatArg(archive.path)});
    return 1;
  }
  if (!complete || h.version < pack::kMinimumVersion || h.entry_count < 0) {
    errors_.report_error(104120, true, {FormatArg(archive.path)});
    return -1;
  }
  entry_total_ += h.entry_count;
  if (entry_total_ >= pack::kMaxEntries) {
    errors_.report_error(104140, true, {FormatArg(pack::kMaxEntries)});
    return -1;
  }
  archives_.push_back(std::move(archive));
  if (archives_.size() >= size_t(pack::kMaxArchives)) {
    errors_.report_error(104130, true, {FormatArg(pack::kMaxArchives)});
    return -1;
  }
  return 0;
}

void PackArchives::fail_index(const std::string& path) {
  if (message_box_) message_box_(utf8_to_sjis("パックファイルの調査に失敗しました。"));
  // Start-up fails on it; the box does not name the archive, the log line does.
  errors_.log_error(104170, true, {FormatArg(path)});
  entries_.clear();
  hashes_.clear();
}

int PackArchives::build_index() {
  entries_.reserve(size_t(entry_total_));
  // Entries by their current hash, for the duplicate rule (a disabled entry changes its hash).
  std::unordered_map<uint32_t, std::vector<uint32_t>> by_hash;
  by_hash.reserve(size_t(entry_total_));
  std::vector<PackRecord> records;
  for (size_t p = 0; p < archives_.size(); ++p) {
    auto source = OpenPack(int(p));
    if (!source) {
      errors_.report_error(901040, true, {FormatArg(archives_[p].path)});
      entries_.clear();
      return -1;
    }
    PackHeader h;
    std::vector<uint8_t> index;
    records.clear();
    // The index must lie inside the archive before a buffer is sized by it.
    bool ok = read_pack_header(*source, h) && h.index_size >= 0 &&
              uint64_t(h.index_size) <= source->size() - std::min<uint64_t>(source->size(), 32);
    if (ok) {
      index.resize(size_t(h.index_size));
      ok = source->read(pack::kHeaderSize, index.data(), index.size()) &&
           parse_pack_index(index, h.entry_count, records);
    }
    if (!ok) {
      fail_index(archives_[p].path);
      return -1;
    }
    const bool update = is_update_archive(archives_[p]);
    for (PackRecord& r : records) {
      if (sjis_equal_ignore_case(r.name, kConfigurationName)) data_in_packs_ = true;
      auto& same = by_hash[r.hash];
      for (size_t k = 0; k < same.size(); ++k) {
        Entry& earlier = entries_[same[k]];
        if (!sjis_equal_ignore_case(earlier.record.name, r.name)) continue;
        if (!update) {
          errors_.report_error(104150, true, {FormatArg(r.name)});
          entries_.clear();
          return -1;
        }
        // The update wins: the earlier entry's hash is changed so that no lookup reaches it.
        const uint32_t disabled = earlier.record.hash == 0 ? 1 : 0;
        earlier.record.hash = disabled;
        const uint32_t moved = same[k];
        same.erase(same.begin() + std::ptrdiff_t(k));
        --k;
        by_hash[disabled].push_back(moved);
      }
      by_hash[r.hash].push_back(uint32_t(entries_.size()));
      entries_.push_back({int(p), std::move(r)});
    }
  }
  // Sort by hash (unsigned); a stable sort keeps equal hashes in archive order.
  std::vector<uint32_t> order(entries_.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
    return entries_[a].record.hash < entries_[b].record.hash;
  });
  std::vector<Entry> sorted;
  sorted.reserve(entries_.size());
  hashes_.resize(entries_.size());
  for (size_t i = 0; i < order.size(); ++i) {
    sorted.push_back(std::move(entries_[order[i]]));
    hashes_[i] = sorted.back().record.hash;
  }
  entries_ = std::move(sorted);
  return 0;
}

std::unique_ptr<PackSource> PackArchives::OpenPack(int pack_index) const {
  if (pack_index < 0 || size_t(pack_index) >= archives_.size()) return nullptr;
  const PackArchive& a = archives_[size_t(pack_index)];
  return FilePackSource::open(a.disk_path, a.base, a.end);
}

int PackArchives::find_entry(std::string_view name) const {
  const uint32_t h = murmur_hash2(name);
  auto it = std::lower_bound(hashes_.begin(), hashes_.end(), h);
  for (; it != hashes_.end() && *it == h; ++it) {
    const size_t i = size_t(it - hashes_.begin());
    if (sjis_equal_ignore_case(entries_[i].record.name, name)) return int(i);
  }
  return -1;
}

int PackArchives::find_entry_linear(std::string_view name) const {
  const uint32_t h = murmur_hash2(name);
  for (size_t i = 0; i < hashes_.size(); ++i)
    if (hashes_[i] == h && sjis_equal_ignore_case(entries_[i].record.name, name)) return int(i);
  return -1;
}

int PackArchives::FindPackEntry(FileRequest& request, std::string_view name) const {
  const int i = find_entry(name);
  if (i < 0) return 0;
  const Entry& e = entries_[size_t(i)];
  request.source = kSourcePackEntry;
  request.pack_entry_index = i;
  request.pack_index = e.pack;
  request.kind = e.record.kind;
  // The packing byte follows the length byte, the name and the kind byte.
  request.entry_position = uint64_t(e.record.position) + 1 + e.record.name.size() + 1;
  return 2;
}

int PackArchives::ReadPackEntry(FileRequest& request, std::string_view name) const {
  if (request.pack_entry_index < 0 || size_t(request.pack_entry_index) >= entries_.size())
    return -3;
  const Entry& e = entries_[size_t(request.pack_entry_index)];
  const std::string& pack_path = archives_[size_t(e.pack)].path;
  auto source = OpenPack(e.pack);
  if (!source) {
    errors_.report_error(901040, true, {FormatArg(pack_path)});
    return -3;
  }
  FileBuffer data;
  PackEntryRead r = read_pack_entry(*source, e.record, data);
  if (r.damage_found && notice_)
    notice_(format_message(utf8_to_sjis("[%s] ファイルに破損が見つかりました。修復を試みます。"),
                           {FormatArg(name)}));
  if (r.repaired && notice_)
    notice_(format_message(utf8_to_sjis("[%s] ファイルの修復に成功しました。"), {FormatArg(name)}));
  switch (r.status) {
    case PackEntryStatus::ok:
      request.size = int32_t(data.size());
      request.data = std::move(data);
      return 0;
    case PackEntryStatus::damaged:
      errors_.report_error(104100, true, {FormatArg(pack_path), FormatArg(name)});
      return -2;
    case PackEntryStatus::buffer_too_small:
      errors_.report_error(900040, true, {FormatArg(name)});
      return -2;
    case PackEntryStatus::inflate_failed:
      errors_.report_error(106010, true, {FormatArg(name)});
      return -2;
    case PackEntryStatus::out_of_memory:
      errors_.report_error(104030, true, {FormatArg(name)});
      return -3;
    case PackEntryStatus::bad_packing:
      errors_.report_error(901040, true, {FormatArg(pack_path)});
      return -3;
  }
  return -3;
}

}  // namespace kestro

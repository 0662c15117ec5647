#include "resources/pack_archives.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <numeric>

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
  // Each entry's name in the form that compares without regard to case, made once: the index is
  // ordered by it within a hash.
  std::vector<std::string> folded;
  folded.reserve(size_t(entry_total_));
  std::vector<PackRecord> records;
  // A failure met while reading comes after any duplicate among the entries read before it, as
  // when each record is checked against the earlier ones as it is read.
  auto fail = [&](auto report) {
    if (!report_first_duplicate(index_order(folded), folded)) report();
    entries_.clear();
    hashes_.clear();
    return -1;
  };
  for (size_t p = 0; p < archives_.size(); ++p) {
    auto source = OpenPack(int(p));
    if (!source)
      return fail([&] { errors_.report_error(901040, true, {FormatArg(archives_[p].path)}); });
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
    if (!ok) return fail([&] { fail_index(archives_[p].path); });
    for (PackRecord& r : records) {
      // Lookups find an entry by the hash of its name: a record whose hash is not its name's is
      // damaged, and left in the index it would hide its entry or shadow another name's.
      if (murmur_hash2(r.name) != r.hash)
        return fail([&] {
          errors_.report_error(104100, true, {FormatArg(archives_[p].path), FormatArg(r.name)});
        });
      if (sjis_equal_ignore_case(r.name, kConfigurationName)) data_in_packs_ = true;
      folded.push_back(sjis_ascii_lower(r.name));
      entries_.push_back({int(p), std::move(r)});
    }
  }
  std::vector<uint32_t> order = index_order(folded);
  if (report_first_duplicate(order, folded)) {
    entries_.clear();
    return -1;
  }
  supersede_updated_entries(order, folded);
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

// Entries are numbered in archive order; the index is ordered by hash, then name without regard
// to case, then that number. Every name's entries are then side by side in the order in which
// the archives were read, which is all that the duplicate rule and the lookup need.
bool PackArchives::index_less(uint32_t a, uint32_t b,
                              const std::vector<std::string>& folded) const {
  const uint32_t ha = entries_[a].record.hash, hb = entries_[b].record.hash;
  if (ha != hb) return ha < hb;
  if (int c = folded[a].compare(folded[b])) return c < 0;
  return a < b;
}

std::vector<uint32_t> PackArchives::index_order(const std::vector<std::string>& folded) const {
  std::vector<uint32_t> order(folded.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return index_less(a, b, folded); });
  return order;
}

bool PackArchives::same_name(uint32_t a, uint32_t b, const std::vector<std::string>& folded) const {
  return entries_[a].record.hash == entries_[b].record.hash && folded[a] == folded[b];
}

bool PackArchives::report_first_duplicate(const std::vector<uint32_t>& order,
                                          const std::vector<std::string>& folded) {
  // Each entry of a name after its first meets a live earlier one (an update supersedes only
  // what came before it), which is allowed only from an update archive. The first such entry
  // in archive order is the one named.
  uint32_t first = UINT32_MAX;
  for (size_t i = 1; i < order.size(); ++i)
    if (same_name(order[i - 1], order[i], folded) &&
        !is_update_archive(archives_[size_t(entries_[order[i]].pack)]))
      first = std::min(first, order[i]);
  if (first == UINT32_MAX) return false;
  errors_.report_error(104150, true, {FormatArg(entries_[first].record.name)});
  return true;
}

void PackArchives::supersede_updated_entries(std::vector<uint32_t>& order,
                                             const std::vector<std::string>& folded) {
  // Every entry of a name but its last is superseded: its hash is changed so that no lookup
  // reaches it, which moves it in the order. A superseded entry takes no further part in the
  // duplicate rule; the engine's record-by-record walk could meet it again only for a name
  // whose hash is exactly 0 or 1.
  std::vector<uint32_t> live, superseded;
  live.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i)
    (i + 1 < order.size() && same_name(order[i], order[i + 1], folded) ? superseded : live)
        .push_back(order[i]);
  if (superseded.empty()) return;
  for (uint32_t i : superseded) {
    PackRecord& r = entries_[i].record;
    r.hash = r.hash == 0 ? 1 : 0;
  }
  auto less = [&](uint32_t a, uint32_t b) { return index_less(a, b, folded); };
  std::sort(superseded.begin(), superseded.end(), less);
  order.clear();
  std::merge(live.begin(), live.end(), superseded.begin(), superseded.end(),
             std::back_inserter(order), less);
}

std::unique_ptr<PackSource> PackArchives::OpenPack(int pack_index) const {
  if (pack_index < 0 || size_t(pack_index) >= archives_.size()) return nullptr;
  const PackArchive& a = archives_[size_t(pack_index)];
  return FilePackSource::open(a.disk_path, a.base, a.end);
}

int PackArchives::find_entry(std::string_view name) const {
  const uint32_t h = murmur_hash2(name);
  const auto [first, last] = std::equal_range(hashes_.begin(), hashes_.end(), h);
  // Within one hash the index is ordered by name without regard to case, then archive order, so
  // the first match is the one that a scan from the start finds.
  size_t lo = size_t(first - hashes_.begin()), hi = size_t(last - hashes_.begin());
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (sjis_compare_ignore_case(entries_[mid].record.name, name) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == size_t(last - hashes_.begin())) return -1;
  return sjis_equal_ignore_case(entries_[lo].record.name, name) ? int(lo) : -1;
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

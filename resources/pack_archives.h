#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "resources/file_request.h"
#include "resources/pack_index.h"
#include "resources/pack_source.h"

namespace kestro {

class ErrorReporter;

// One registered archive.
struct PackArchive {
  std::string path;       // lower-cased Shift-JIS path for messages (".\\pac\\data.kpf")
  std::string disk_path;  // the file to open, with its names as they are on disk
  bool embedded = false;  // the archive appended to a packaged executable (path "\x01")
  uint64_t base = 0;      // file position of the archive start
  uint64_t end = 0;       // file position where the archive ends (0: the file's end)
};

struct PackListOptions {
  std::string game_dir;  // with a trailing '/'
  bool packaged = false;
  std::string executable;  // the packaged executable
  int64_t data_start = 0;  // where its appended archive starts
  int64_t data_end = 0;    // where it ends (the trailer's position)
};

// The pack archives of a game: the pack list and the merged index, built once at start-up and
// read-only afterwards. Each lookup and read opens its archive and closes it again.
class PackArchives {
 public:
  using TextHook = std::function<void(std::string_view sjis)>;

  explicit PackArchives(ErrorReporter& errors) : errors_(errors) {}

  // The plain message box (index damage) and the silent notice hook (repairs).
  void set_message_box(TextHook hook) { message_box_ = std::move(hook); }
  void set_notice(TextHook hook) { notice_ = std::move(hook); }

  // Finds and registers the archives (the game folder and its "pac" folder, or the packaged
  // executable's own), builds the merged index and checks it. 0 success, -1 failure (reported).
  int OpenPackList(const PackListOptions& options);

  // Looks `name` up (hashed exactly as given, compared without regard to case). 2 found (the
  // request gets source, entry and pack index, kind and entry position), 0 not found.
  int FindPackEntry(FileRequest& request, std::string_view name) const;
  // Reads the entry that FindPackEntry put into the request. 0 success, -2 damaged beyond repair
  // or a decompression failure, -3 open or allocation failure or a bad packing value.
  int ReadPackEntry(FileRequest& request, std::string_view name) const;
  std::unique_ptr<PackSource> OpenPack(int pack_index) const;

  // The entry index of `name` by scanning the whole index from the start: the behaviour that
  // FindPackEntry's binary search must match, kept as the benchmarks' baseline.
  int find_entry_linear(std::string_view name) const;
  int find_entry(std::string_view name) const;

  bool data_in_packs() const { return data_in_packs_; }
  size_t archive_count() const { return archives_.size(); }
  const PackArchive& archive(size_t i) const { return archives_[i]; }
  size_t entry_count() const { return hashes_.size(); }
  uint32_t entry_hash(size_t i) const { return hashes_[i]; }
  int entry_pack(size_t i) const { return entries_[i].pack; }
  const PackRecord& entry_record(size_t i) const { return entries_[i].record; }

 private:
  struct Entry {
    int pack = 0;
    PackRecord record;
  };
  // 0 registered, 1 skipped (not an archive; logged), -1 failure (reported).
  int register_archive(PackArchive archive);
  int scan_game_folder(const std::string& game_dir);
  int build_index();
  void fail_index(const std::string& path);
  // The index order over the entries read so far (`folded`: their names lower-cased).
  bool index_less(uint32_t a, uint32_t b, const std::vector<std::string>& folded) const;
  std::vector<uint32_t> index_order(const std::vector<std::string>& folded) const;
  bool same_name(uint32_t a, uint32_t b, const std::vector<std::string>& folded) const;
  // Reports 104150 for the first entry that repeats a name outside an update archive; false
  // when there is none.
  bool report_first_duplicate(const std::vector<uint32_t>& order,
                              const std::vector<std::string>& folded);
  // Disables every entry of a name but the last, keeping `order` the index order.
  void supersede_updated_entries(std::vector<uint32_t>& order,
                                 const std::vector<std::string>& folded);

  ErrorReporter& errors_;
  TextHook message_box_;
  TextHook notice_;
  std::vector<PackArchive> archives_;
  int64_t entry_total_ = 0;
  // Sorted by hash (unsigned), then name without regard to case, then archive order; parallel to
  // entries_.
  std::vector<uint32_t> hashes_;
  std::vector<Entry> entries_;
  bool data_in_packs_ = false;
};

}  // namespace kestro

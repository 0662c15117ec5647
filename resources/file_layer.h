#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/file_buffer.h"
#include "resources/file_request.h"
#include "resources/file_thread.h"
#include "resources/image_cache.h"
#include "resources/loose_files.h"
#include "resources/pack_archives.h"

namespace kestro {

class ErrorReporter;

// What the project configuration says about where files come from: loose files before packs
// (in a development layout and in a packaged one) and the order in which extensions are tried
// for a media name given without one.
struct FileLayout {
  bool loose_files_first_development = false;
  bool loose_files_first_packaged = false;
  std::array<uint8_t, 8> image_extension_priority{};
  std::array<uint8_t, 4> sound_extension_priority{};
};

// A file handed over by the script compiler in a development run.
struct MemoryFile {
  std::string name;  // Shift-JIS
  std::vector<uint8_t> data;
};

// Media families of ResolveMediaName.
enum : int { kMediaImage = 0, kMediaSound = 1, kMediaAnyFile = 9 };

// Loads every game file by its relative Windows-style name (Shift-JIS, at most 260 bytes) from
// four sources in order: the image cache, the compiler's memory files, the pack archives and
// the loose files of the game folder. Loose files come before packs in a development layout
// whose configuration asks for it.
class FileLayer {
 public:
  using TextHook = std::function<void(std::string_view sjis)>;

  explicit FileLayer(ErrorReporter& errors);
  ~FileLayer();
  FileLayer(const FileLayer&) = delete;
  FileLayer& operator=(const FileLayer&) = delete;

  void set_game_dir(std::string dir);  // with a trailing '/'
  const std::string& game_dir() const { return game_dir_; }
  void set_message_box(TextHook hook);  // plain message boxes (Shift-JIS text)

  // Layout: the packaged flag, and the project's file layout.
  void set_packaged(bool packaged) { packaged_ = packaged; }
  void set_layout(const FileLayout& layout);
  // Replaces the memory files (under the file lock: a load on another thread sees the old
  // table or the new one).
  void set_memory_files(std::vector<MemoryFile> files) {
    std::lock_guard lock(file_lock_);
    memory_files_ = std::move(files);
  }
  // True in a release layout: packaged, or the configuration file comes from a pack.
  bool data_in_packs() const { return packaged_ || packs_.data_in_packs(); }

  PackArchives& packs() { return packs_; }
  const PackArchives& packs() const { return packs_; }
  LooseFiles& loose() { return loose_; }
  // Serialises whole loads; the image loader holds it around its read step too.
  std::recursive_mutex& file_lock() { return file_lock_; }
  // The file thread: reads of loose files and pack entries run on it once it is started.
  void start_file_thread() { file_thread_.start(); }
  void stop_file_thread() { file_thread_.stop(); }
  bool file_thread_running() const { return file_thread_.running(); }

  // The image cache. The preload thread resolves each queued name as an image, reads it and
  // turns it into pixels with the decoder (the image loader's, given the resolved name for its
  // error reports), and keeps the result.
  using ImageDecoder =
      std::function<bool(std::string_view name, const FileRequest& file, DecodedImage& image)>;
  void set_image_decoder(ImageDecoder decoder) { decoder_ = std::move(decoder); }
  void start_preload_thread();
  void stop_preload_thread();
  ImageCache& cache() { return cache_; }
  // Queues a preload into cache group 0..3 (others, and requests while 1024 wait, are dropped).
  void EnqueuePreload(std::string_view name, int32_t group) { cache_.enqueue(name, group); }
  // Copies the pixels of the cache slot that the request names. 0 success, -3 (with the plain
  // message box, and 104010 to the log) when the slot holds no pixels, -4 (error 100010) without
  // memory for the copy.
  int ReadCachedImage(const FileRequest& request, DecodedImage& image, std::string_view name);

  // With `search`: finds `name` and reads it. Without: reads from the source that LocateFile or
  // ResolveMediaName left in the request. 0 success (size and data set); -1 not found (104060
  // when `report`), a pack that cannot be opened (901040 when `report`) or a cache entry; -2
  // without search and without a source; other negative results of the read. A loose file or a
  // cache entry that cannot be read shows a plain message box; when `report`, 104010 with the
  // name also goes to the log and ends the run, as the numbered errors of a pack read do.
  int LoadFile(FileRequest& request, std::string_view name, bool report, bool search);
  // The same search without reading: the source code 1..4, 0 not found, -2 a pack that cannot
  // be opened. With `set_kind` a loose file gets the kind of its extension.
  int LocateFile(FileRequest& request, std::string_view name, bool set_kind);
  // Completes a media name (family 0 image, 1 sound, 9 any file) with the configured extension
  // priorities and locates it: 0 found (`resolved` holds the name, the request its source), 1
  // not found, -1 an error of the search.
  int ResolveMediaName(FileRequest& request, std::string& resolved, std::string_view name,
                       int family);
  bool FileExists(std::string_view path);
  bool FolderExists(std::string_view path);

  // A whole file by name, or nullopt (reported as LoadFile reports when `report_errors`). A
  // copy of the loaded bytes: large files are better taken through LoadFile.
  std::optional<std::vector<uint8_t>> load(std::string_view name, bool report_errors);
  // The path on disk of a loose file, or nullopt.
  std::optional<std::string> resolve_loose(std::string_view name) { return loose_.resolve(name); }

 private:
  int locate(FileRequest& request, std::string_view name, bool set_kind);
  int read_located(FileRequest& request, std::string_view name);
  int read_loose(FileRequest& request, std::string_view name);
  void box(std::string_view utf8_format, std::string_view name = {});
  void preload_loop();
  void preload(const ImageCache::Request& request);

  ErrorReporter& errors_;
  std::string game_dir_ = "./";
  TextHook message_box_;
  bool packaged_ = false;
  bool loose_first_development_ = false;
  bool loose_first_packed_ = false;
  std::array<uint8_t, 8> image_priority_{1, 2, 3, 4, 5, 6, 0, 0};
  std::array<uint8_t, 4> sound_priority_{1, 2, 0, 0};
  std::vector<MemoryFile> memory_files_;
  PackArchives packs_;
  LooseFiles loose_;
  std::recursive_mutex file_lock_;
  ImageCache cache_;
  ImageDecoder decoder_;
  std::atomic<bool> preload_quit_{false};
  std::thread preload_thread_;
  FileThread file_thread_;
};

}  // namespace kestro

/*
 * Finds a game file by name and brings its bytes into the caller's request. locate() records the
 * source and its index in a FileRequest, and read_located() later switches on that record, so a
 * load without search depends on an earlier lookup with the same request. Lookups and loads hold
 * the recursive file lock, while disk and pack reads are handed to the file thread as the caller
 * waits. The preload thread takes queued image names along the same path, decodes the bytes and
 * stores the pixels in the cache, where later lookups look first.
 */
#include "resources/file_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <new>

#include "base/errors.h"
#include "base/format.h"
#include "base/sjis.h"
#include "resources/names.h"

namespace kestro {

uint8_t KindFromExtension(std::string_view name) {
  static constexpr std::pair<std::string_view, uint8_t> kTable[] = {
      {".bmp", kKindBmp}, {".png", kKindPng}, {".jpg", kKindJpeg},  {".gif", kKindGif},
      {".psd", kKindPsd}, {".kcg", kKindKcg}, {".psb", kKindEmote}, {".webp", kKindWebp},
      {".wav", kKindWav}, {".ogg", kKindOgg},
  };
  // The end of the name decides: "bg.PNG" gives kKindPng, while "bg.txt" and a name without an
  // extension fall through to kKindOther.
  for (const auto& [ext, kind] : kTable)
    if (ends_with_ignore_case(name, ext)) return kind;
  return kKindOther;
}

FileLayer::FileLayer(ErrorReporter& errors) : errors_(errors), packs_(errors) {}

FileLayer::~FileLayer() {
  // The preload thread goes first because its loads run commands on the file thread. Both must be
  // joined before the members they use are destroyed.
  stop_preload_thread();
  file_thread_.stop();
}

void FileLayer::start_preload_thread() {
  if (preload_thread_.joinable()) return;
  // A previous stop leaves the flag true, and the new loop would then end at once.
  preload_quit_ = false;
  preload_thread_ = std::thread([this] { preload_loop(); });
}

void FileLayer::stop_preload_thread() {
  if (!preload_thread_.joinable()) return;
  preload_quit_ = true;
  // Cuts the wait for a request short. A request already in work is still finished, decoding
  // included, before join() returns.
  cache_.wake();
  preload_thread_.join();
}

void FileLayer::preload_loop() {
  while (!preload_quit_) {
    ImageCache::Request r;
    // The bounded wait brings the loop back to the quit flag even when nothing is queued.
    if (!cache_.next_request(r, std::chrono::milliseconds(20))) continue;
    preload(r);
    // Called whether the preload succeeded or not: the request stays at the head of the queue
    // until now, and skipping this would repeat a failing name forever.
    cache_.finish_request();
    // Background decoding must not starve the frame loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
}

void FileLayer::preload(const ImageCache::Request& r) {
  FileRequest request;
  std::string resolved;
  if (ResolveMediaName(request, resolved, r.name, kMediaImage) != 0) return;
  // Already decoded in the wanted group, so only its place in the use order changes.
  if (request.source == kSourceCacheEntry && request.cache_group == r.group) {
    cache_.touch(r.group, resolved);
    return;
  }
  // No second search: the request still holds the source that ResolveMediaName found for the
  // completed name.
  if (LoadFile(request, resolved, true, false) != 0) return;
  DecodedImage image;
  // LoadFile has released the file lock by now, so a slow decode does not hold up loads on other
  // threads.
  if (!decoder_ || !decoder_(resolved, request, image)) return;
  cache_.insert(r.group, resolved, request.kind, std::move(image));
}

int FileLayer::ReadCachedImage(const FileRequest& request, DecodedImage& image,
                               std::string_view name) {
  const int copied = cache_.copy_image(request.cache_group, request.cache_slot, image);
  if (copied == -4) {
    errors_.report_error(100010, true);  // no memory for the copy
    return -4;
  }
  if (copied != 0) {
    box("あれ？");
    errors_.log_error(104010, true, {FormatArg(name)});
    return -3;
  }
  return 0;
}

void FileLayer::set_game_dir(std::string dir) {
  if (dir.empty()) dir = "./";
  if (dir.back() != '/') dir.push_back('/');
  game_dir_ = dir;
  loose_.set_root(std::move(dir));
}

void FileLayer::set_message_box(TextHook hook) {
  message_box_ = hook;
  packs_.set_message_box(std::move(hook));
}

void FileLayer::set_layout(const FileLayout& layout) {
  loose_first_development_ = layout.loose_files_first_development;
  loose_first_packed_ = layout.loose_files_first_packaged;
  image_priority_ = layout.image_extension_priority;
  sound_priority_ = layout.sound_extension_priority;
}

void FileLayer::box(std::string_view utf8_format, std::string_view name) {
  // Only the format is converted from UTF-8. The name is Shift-JIS already and goes in after the
  // conversion.
  if (message_box_) message_box_(format_message(utf8_to_sjis(utf8_format), {FormatArg(name)}));
}

int FileLayer::locate(FileRequest& request, std::string_view name, bool set_kind) {
  // Clears what an earlier search left, so a reused request never pairs a new source with an old
  // index. The size and data stay as they are.
  request.source = kSourceNone;
  request.kind = kKindOther;
  request.pack_entry_index = request.pack_index = request.memory_file_index = -1;
  request.cache_group = request.cache_slot = -1;
  request.entry_position = 0;

  // A packaged run never puts loose files first. Otherwise the flag depends on whether the data is
  // in packs: the packaged setting applies if so, the development setting if not.
  const bool loose_first =
      !packaged_ && (data_in_packs() ? loose_first_packed_ : loose_first_development_);
  auto try_memory = [&]() {
    for (size_t i = 0; i < memory_files_.size(); ++i)
      if (sjis_equal_ignore_case(memory_files_[i].name, name)) {
        request.source = kSourceMemoryFile;
        request.memory_file_index = int32_t(i);
        return true;
      }
    return false;
  };
  auto try_packs = [&]() { return packs_.FindPackEntry(request, name); };
  auto try_folder = [&]() {
    if (!FileExists(name)) return false;
    request.source = kSourceLooseFile;
    if (set_kind) request.kind = KindFromExtension(name);
    return true;
  };
  // A hit takes its kind from the cache slot, regardless of `set_kind`.
  if (cache_.find(name, &request.cache_group, &request.cache_slot, &request.kind)) {
    request.source = kSourceCacheEntry;
    return kSourceCacheEntry;
  }
  if (try_memory()) return kSourceMemoryFile;
  if (loose_first && try_folder()) return kSourceLooseFile;
  // A pack error ends the search here, so the folder is not tried as a fallback. With loose files
  // first, a hit in the folder returns before the packs are asked.
  const int p = try_packs();
  if (p == 2) return kSourcePackEntry;
  if (p < 0) return -2;
  if (!loose_first && try_folder()) return kSourceLooseFile;
  return 0;
}

int FileLayer::LocateFile(FileRequest& request, std::string_view name, bool set_kind) {
  std::lock_guard lock(file_lock_);
  return locate(request, name, set_kind);
}

int FileLayer::LoadFile(FileRequest& request, std::string_view name, bool report, bool search) {
  std::lock_guard lock(file_lock_);
  if (search) {
    const int found = locate(request, name, false);
    if (found == 0) {
      if (report) errors_.report_error(104060, true, {FormatArg(name)});
      return -1;
    }
    if (found < 0) {
      if (report) errors_.report_error(901040, true, {FormatArg(name)});
      return -1;
    }
  } else if (request.source == kSourceNone) {
    return -2;
  }
  const int read = read_located(request, name);
  // The box names the file for the player at best; the log line names it for whoever reads
  // stderr, and the stop makes a run that ends on it fail.
  const bool box_only = request.source == kSourceLooseFile || request.source == kSourceCacheEntry;
  if (read != 0 && report && box_only) errors_.log_error(104010, true, {FormatArg(name)});
  return read;
}

int FileLayer::read_located(FileRequest& request, std::string_view name) {
  switch (request.source) {
    case kSourceLooseFile:
      // The command may run on the file thread while this thread holds file_lock_, so it must not
      // take that lock: a recursive mutex lets only its owner in again, and both threads would
      // wait forever.
      return file_thread_.run([&] { return read_loose(request, name); });
    case kSourcePackEntry:
      return file_thread_.run([&] { return packs_.ReadPackEntry(request, name); });
    case kSourceMemoryFile: {
      if (request.memory_file_index < 0 ||
          size_t(request.memory_file_index) >= memory_files_.size())
        return -2;
      const auto& src = memory_files_[size_t(request.memory_file_index)].data;
      try {
        // Copied, not moved, since the memory file must remain for later loads.
        request.data.assign(src.begin(), src.end());
      } catch (const std::bad_alloc&) {
        errors_.report_error(104030, true, {FormatArg(name)});
        return -3;
      }
      request.size = int32_t(request.data.size());
      return 0;
    }
    case kSourceCacheEntry:
      box("キャッシュ読み込みエラーです。");
      return -1;
    default:
      return -2;
  }
}

int FileLayer::read_loose(FileRequest& request, std::string_view name) {
  auto path = loose_.resolve(name);
  int fd = path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    box("%s ファイルを読み込めませんでした。", name);
    return -1;
  }
  struct stat st;
  FileBuffer data;
  bool ok = fstat(fd, &st) == 0;
  // The request keeps its size in an int32_t: 2147483647 bytes still pass, one more is refused
  // before anything is allocated.
  if (ok && uint64_t(st.st_size) > uint64_t(std::numeric_limits<int32_t>::max())) {
    ::close(fd);
    box("メモリ不足のためファイルを読み込めませんでした。");
    return -3;
  }
  try {
    if (ok) data.resize(size_t(st.st_size));
  } catch (const std::bad_alloc&) {
    ::close(fd);
    box("メモリ不足のためファイルを読み込めませんでした。");
    return -3;
  }
  size_t got = 0;
  // One read may deliver less than asked: after 4096 of 10000 bytes the next asks for 5904 at
  // offset 4096. An interrupted read is repeated, and an end of file before the expected size
  // counts as a failure. An empty file skips the loop and succeeds with size 0.
  while (ok && got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      got += size_t(n);
  }
  ::close(fd);
  if (!ok) {
    box("%s read Error.", name);
    return -1;
  }
  // Set only after a complete read, so a failed one leaves the request's earlier size and data
  // untouched.
  request.size = int32_t(data.size());
  request.data = std::move(data);
  return 0;
}

int FileLayer::ResolveMediaName(FileRequest& request, std::string& resolved, std::string_view name,
                                int family) {
  std::lock_guard lock(file_lock_);
  const std::string base = normalise_media_name(name);
  auto try_name = [&](const std::string& candidate) {
    const int r = locate(request, candidate, true);
    if (r > 0) resolved = candidate;
    return r;
  };
  // Turns the result of locate() into this method's own codes: a source such as 2 becomes 0, not
  // found (0) becomes 1, and an error (-2) becomes -1.
  auto finish = [](int r) { return r > 0 ? 0 : r < 0 ? -1 : 1; };
  auto ends_in_any = [&](std::initializer_list<std::string_view> exts) {
    for (auto e : exts)
      if (ends_with_ignore_case(base, e)) return true;
    return false;
  };
  auto try_priorities = [&](const uint8_t* codes, size_t count,
                            std::initializer_list<std::string_view> exts) {
    for (size_t i = 0; i < count; ++i) {
      const uint8_t c = codes[i];
      // Codes count from 1 into `exts`, and a code outside the list is skipped without ending the
      // loop. For images, codes 2, 0, 1 try ".bmp" and then ".png".
      if (c < 1 || c > exts.size()) continue;
      const int r = try_name(base + std::string(exts.begin()[c - 1]));
      // Stops at the first hit and also at a search error, which a later extension would otherwise
      // hide.
      if (r != 0) return r;
    }
    return 0;
  };
  if (family == kMediaImage) {
    // A name that brings a listed extension is tried only as it stands: "bg.png" never falls back
    // to "bg.bmp". Other endings count as part of the base, so "bg.psd" is tried as "bg.psd.png"
    // and so on.
    if (ends_in_any({".bmp", ".png", ".jpg", ".gif", ".psb", ".webp"}))
      return finish(try_name(base));
    return finish(try_priorities(image_priority_.data(), 7,
                                 {".png", ".bmp", ".jpg", ".gif", ".psb", ".webp"}));
  }
  if (family == kMediaSound) {
    if (ends_in_any({".wav", ".ogg"})) return finish(try_name(base));
    return finish(try_priorities(sound_priority_.data(), 2, {".ogg", ".wav"}));
  }
  return finish(try_name(base));
}

bool FileLayer::FileExists(std::string_view path) {
  return loose_.resolve(path, LooseFiles::Want::file).has_value();
}

bool FileLayer::FolderExists(std::string_view path) {
  return loose_.resolve(path, LooseFiles::Want::folder).has_value();
}

std::optional<std::vector<uint8_t>> FileLayer::load(std::string_view name, bool report_errors) {
  FileRequest request;
  if (LoadFile(request, name, report_errors, true) != 0) return std::nullopt;
  // The two vector types differ in their allocator, so the bytes cannot simply be moved across.
  return std::vector<uint8_t>(request.data.begin(), request.data.end());
}

}  // namespace kestro

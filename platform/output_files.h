#pragma once
// Writing files into folders that may already hold links: every writer of the SDK goes through
// these, so that no link found in a target folder redirects a write outside it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kestro::platform {

// An open folder, closed with the object.
class OpenFolder {
 public:
  OpenFolder() = default;
  explicit OpenFolder(int fd) : fd_(fd) {}
  ~OpenFolder();
  OpenFolder(OpenFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens the folder `root` (as given: the caller chose it, links and all), then each of `parts`
// below it in turn. Each part must be a real folder, never a link, so that names taken from an
// archive cannot lead out of `root`; a missing one is created, and opened without following a
// link that might have been put there meanwhile. An empty result with `error` set on failure.
OpenFolder open_folder_below(const std::string& root, const std::vector<std::string>& parts,
                             std::string* error);

// The steps of writing a ReplacementFile, in order; `write` happens once per block of bytes.
enum class WriteStep { create, write, sync, close, rename, sync_folder };

// Makes chosen steps of a write fail, so that a test can show what a crash or a full disk at
// that moment leaves behind. Only tests implement it; a writer without one never asks.
class WriteFaults {
 public:
  virtual ~WriteFaults() = default;
  // Called before `step`. Returns 0 to let it happen, or the errno it fails with. A write of
  // `length` bytes may first be cut to `*allowed` bytes (the part a full disk still took).
  virtual int before(WriteStep step, size_t length, size_t* allowed) = 0;
};

struct WriteOptions {
  WriteFaults* faults = nullptr;
  // Off only where a measurement must leave the disk's flush out; the rename stays atomic.
  bool sync = true;
};

// A file that takes the place of `name` in a folder only once it is whole. It is written under
// a new temporary name, created exclusively (so neither an existing file nor a link of that
// name is ever opened), flushed to the disk, and renamed over the final name, which replaces a
// link there instead of writing through it. Dropped without commit(), it leaves nothing behind.
class ReplacementFile {
 public:
  // In the folder of `path`, which is taken as given. `mode` is applied with the umask.
  static std::unique_ptr<ReplacementFile> create(const std::string& path, int mode,
                                                 std::string* error);
  // `name` (one component) in `folder`.
  static std::unique_ptr<ReplacementFile> create_in(const OpenFolder& folder,
                                                    const std::string& name, int mode,
                                                    const std::string& shown, std::string* error,
                                                    const WriteOptions& options = {});
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Appends at the end of what was written so far.
  bool write(const void* data, size_t n);
  // Overwrites bytes already written (an index written after the data it describes).
  bool write_at(uint64_t pos, const void* data, size_t n);
  // Flushes, syncs and renames over the final name. False with `error` when any step, or any
  // earlier write, failed; the temporary file is then removed.
  bool commit(std::string* error);
  // The errno of the first failure, 0 while there is none.
  int error_number() const { return errno_; }

 private:
  ReplacementFile(OpenFolder folder, int fd, std::string name, std::string temp, std::string shown,
                  const WriteOptions& options)
      : folder_(std::move(folder)),
        fd_(fd),
        name_(std::move(name)),
        temp_(std::move(temp)),
        shown_(std::move(shown)),
        options_(options) {}
  bool flush();
  bool write_through(const uint8_t* p, size_t n, uint64_t pos);
  // 0, or the errno that the fault hook chose for `step`.
  int fault(WriteStep step) const;
  void remove_temporary();

  OpenFolder folder_;
  int fd_;
  std::string name_;   // the final name in the folder
  std::string temp_;   // the temporary name in the folder
  std::string shown_;  // the path for messages
  std::vector<uint8_t> buffer_;
  uint64_t flushed_ = 0;  // bytes in the file before the buffer
  int errno_ = 0;         // the first failure
  WriteOptions options_;
};

// Writes `data` as the file `path` through a ReplacementFile.
bool write_replacing(const std::string& path, std::span<const uint8_t> data, int mode,
                     std::string* error);

}  // namespace kestro::platform

#pragma once
// Reading files from folders that may hold links, the counterpart of output_files.h: a folder
// is found through real folders only and nothing is created, and a file is opened without
// following a link, so that a name cannot lead out of the folder it was meant for.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/output_files.h"

namespace kestro::platform {

// Opens `root`, then each of `parts` below it (never a link). Empty with `*error` set to the
// errno when one is missing or not a real folder.
OpenFolder find_folder_below(const std::string& root, const std::vector<std::string>& parts,
                             int* error);

// A regular file opened for reading at any position.
class InputFile {
 public:
  // `name` (one component) in `folder`; null with `*error` set to the errno on failure (ENOENT
  // for a missing file, ELOOP for a link).
  static std::unique_ptr<InputFile> open_in(const OpenFolder& folder, const std::string& name,
                                            int* error);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  uint64_t size() const { return size_; }
  // Reads exactly `n` bytes at `pos`; false on a short read or an error.
  bool read_at(uint64_t pos, void* out, size_t n) const;

 private:
  InputFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};

}  // namespace kestro::platform

#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kestro {

// The bytes of one pack archive, addressed from the archive start. For a packaged executable
// the archive starts at the appended data, so every position is added to a base offset.
class PackSource {
 public:
  virtual ~PackSource() = default;
  // Archive length from its start (the bytes that may be read).
  virtual uint64_t size() const = 0;
  // Reads exactly n bytes at pos; false when any of them lies past the end or the read fails.
  virtual bool read(uint64_t pos, void* out, size_t n) const = 0;
};

// An archive held in memory (the SDK tool, the fuzz target, tests).
class MemoryPackSource final : public PackSource {
 public:
  explicit MemoryPackSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool read(uint64_t pos, void* out, size_t n) const override;

 private:
  std::span<const uint8_t> bytes_;
};

// An archive on disk, opened read-only for the lifetime of the object. `end` (when non-zero)
// is the file position where the archive ends, so a packaged executable's trailer is not data.
class FilePackSource final : public PackSource {
 public:
  static std::unique_ptr<FilePackSource> open(const std::string& path, uint64_t base = 0,
                                              uint64_t end = 0);
  ~FilePackSource() override;
  FilePackSource(const FilePackSource&) = delete;
  FilePackSource& operator=(const FilePackSource&) = delete;
  uint64_t size() const override { return size_; }
  bool read(uint64_t pos, void* out, size_t n) const override;

 private:
  FilePackSource(int fd, uint64_t base, uint64_t size) : fd_(fd), base_(base), size_(size) {}
  int fd_;
  uint64_t base_;
  uint64_t size_;
};

}  // namespace kestro

/*
 * Serves reads at archive positions from a byte span or a file descriptor, refusing a range that
 * leaves the archive before copying anything. FilePackSource::open fixes the window as a base and
 * a size, and read shifts each position by that base.
 */
#include "resources/pack_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestro {

bool MemoryPackSource::read(uint64_t pos, void* out, size_t n) const {
  // Subtracting after the first test cannot wrap, as pos + n could: with 10 bytes, pos 8 and n 3
  // fail because 3 > 2.
  if (pos > bytes_.size() || n > bytes_.size() - pos) return false;
  if (n) std::memcpy(out, bytes_.data() + pos, n);
  return true;
}

std::unique_ptr<FilePackSource> FilePackSource::open(const std::string& path, uint64_t base,
                                                     uint64_t end) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  uint64_t file_end = uint64_t(st.st_size);
  if (end != 0 && end < file_end) file_end = end;
  if (base > file_end) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FilePackSource>(new FilePackSource(fd, base, file_end - base));
}

FilePackSource::~FilePackSource() {
  ::close(fd_);
}

bool FilePackSource::read(uint64_t pos, void* out, size_t n) const {
  if (pos > size_ || n > size_ - pos) return false;
  auto* p = static_cast<uint8_t*>(out);
  uint64_t at = base_ + pos;
  while (n > 0) {
    // pread may deliver fewer bytes than asked, so the loop continues from there; 0 means the file
    // ended early.
    ssize_t got = ::pread(fd_, p, n, off_t(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    at += uint64_t(got);
    n -= size_t(got);
  }
  return true;
}

}  // namespace kestro

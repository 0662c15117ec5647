/*
 * Writes files so that the final name shows either its former content or the complete new one. A
 * ReplacementFile gathers bytes in a buffer, passes them to a temporary file beside the target,
 * and commit() syncs, closes and renames it. The first failure stays in errno_, which stops later
 * writes and makes commit() fail, so callers may check only at the end. Folders are held as
 * descriptors and names are resolved relative to them, so renaming a folder meanwhile does not
 * redirect the write.
 */
#include "platform/output_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace kestro::platform {

namespace {

constexpr size_t kBufferSize = 1 << 16;

// One name inside a folder: not empty, not "." or "..", without a slash or a NUL.
bool is_plain_name(const std::string& name) {
  // The explicit length 2 keeps the NUL in the search set; as a plain C string the set would end
  // after the slash. A NUL matters because c_str() would hand the system a shortened name.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

std::string failure(const char* what, const std::string& shown, int err) {
  return std::string(what) + " " + shown + ": " + std::strerror(err);
}

// Repeats pwrite after short writes and interruptions until all n bytes are at `pos`. On false,
// part of the data may already be in the file.
bool write_all(int fd, const uint8_t* p, size_t n, uint64_t pos) {
  while (n > 0) {
    const ssize_t got = ::pwrite(fd, p, n, off_t(pos));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    pos += uint64_t(got);
    n -= size_t(got);
  }
  return true;
}

// A name that no file had: 16 random hex digits. Made afresh for each try.
std::string temporary_name() {
  uint8_t r[8] = {};
  if (getrandom(r, sizeof r, 0) != ssize_t(sizeof r)) {
    // Without the kernel's randomness the exclusive create still refuses a taken name; the
    // retries only need names that differ.
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const uint64_t fallback = (uint64_t(getpid()) << 32) ^ uint64_t(t.tv_nsec) ^ uint64_t(t.tv_sec);
    std::memcpy(r, &fallback, sizeof r);
  }
  // The name takes 28 characters and the closing NUL: 8 for the prefix, 16 digits and 4 for the
  // suffix.
  char name[40];
  std::snprintf(name, sizeof name, ".kestro-%02x%02x%02x%02x%02x%02x%02x%02x.tmp", r[0], r[1], r[2],
                r[3], r[4], r[5], r[6], r[7]);
  return name;
}

}  // namespace

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// Closes the folder held so far before taking over the other's descriptor. open_folder_below
// relies on this to release each parent as it steps down; the self-check keeps an object from
// closing its own descriptor.
OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

OpenFolder open_folder_below(const std::string& root, const std::vector<std::string>& parts,
                             std::string* error) {
  OpenFolder folder(::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    *error = failure("cannot open the folder", root, errno);
    return {};
  }
  std::string shown = root;
  for (const std::string& part : parts) {
    shown += "/" + part;
    if (!is_plain_name(part)) {
      *error = "'" + shown + "' is not a name inside the folder";
      return {};
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folder.fd(), part.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
      // EEXIST is no failure: another process may have made the folder since the first openat. The
      // second openat then decides whether what stands there is a real folder.
      if (::mkdirat(folder.fd(), part.c_str(), 0777) != 0 && errno != EEXIST) {
        *error = failure("cannot create the folder", shown, errno);
        return {};
      }
      fd = ::openat(folder.fd(), part.c_str(), flags);
    }
    if (fd < 0) {
      // O_NOFOLLOW gives ELOOP for a link; a file in the way gives ENOTDIR.
      if (errno == ELOOP || errno == ENOTDIR)
        *error = "'" + shown + "' is a link or a file, not a folder; nothing is written through it";
      else
        *error = failure("cannot open the folder", shown, errno);
      return {};
    }
    folder = OpenFolder(fd);
  }
  return folder;
}

std::unique_ptr<ReplacementFile> ReplacementFile::create(const std::string& path, int mode,
                                                         std::string* error) {
  // Splits at the last slash: "a/b.txt" gives "a" and "b.txt", "/b.txt" gives "/" and "b.txt", and
  // a bare "b.txt" gives ".". A path ending in a slash leaves an empty name, which is refused
  // below.
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!is_plain_name(name)) {
    *error = "'" + path + "' is not a file name";
    return nullptr;
  }
  OpenFolder folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    *error = failure("cannot create", path, errno);
    return nullptr;
  }
  return create_in(folder, name, mode, path, error);
}

std::unique_ptr<ReplacementFile> ReplacementFile::create_in(const OpenFolder& folder,
                                                            const std::string& name, int mode,
                                                            const std::string& shown,
                                                            std::string* error,
                                                            const WriteOptions& options) {
  if (!is_plain_name(name)) {
    *error = "'" + shown + "' is not a name inside the folder";
    return nullptr;
  }
  // The file keeps its own duplicate of the folder descriptor, because the caller may close the
  // original before commit(), as create() does on returning.
  OpenFolder own(::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0));
  if (!own) {
    *error = failure("cannot create", shown, errno);
    return nullptr;
  }
  if (options.faults)
    if (const int err = options.faults->before(WriteStep::create, 0, nullptr)) {
      *error = failure("cannot create", shown, err);
      errno = err;  // as a failed create leaves it
      return nullptr;
    }
  // Only a taken name is worth another try; other errors, such as a missing permission, end the
  // loop at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temporary_name();
    const int fd = ::openat(own.fd(), temp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    if (fd >= 0)
      return std::unique_ptr<ReplacementFile>(
          new ReplacementFile(std::move(own), fd, name, std::move(temp), shown, options));
    if (errno != EEXIST) {
      *error = failure("cannot create", shown, errno);
      return nullptr;
    }
  }
  *error = "cannot create " + shown + ": no free temporary name beside it";
  return nullptr;
}

ReplacementFile::~ReplacementFile() {
  // After commit() fd_ is -1, so this removes the temporary file only when commit() was never
  // called.
  if (fd_ >= 0) {
    ::close(fd_);
    remove_temporary();
  }
}

void ReplacementFile::remove_temporary() {
  ::unlinkat(folder_.fd(), temp_.c_str(), 0);
}

int ReplacementFile::fault(WriteStep step) const {
  return options_.faults ? options_.faults->before(step, 0, nullptr) : 0;
}

bool ReplacementFile::write_through(const uint8_t* p, size_t n, uint64_t pos) {
  if (options_.faults) {
    // Plays a disk filling up: with n = 65536 and `allowed` set to 1000, the first 1000 bytes
    // reach the file and the call still fails. errno is set last because write_all may change it.
    size_t allowed = n;
    if (const int err = options_.faults->before(WriteStep::write, n, &allowed)) {
      write_all(fd_, p, std::min(allowed, n), pos);
      errno = err;
      return false;
    }
  }
  return write_all(fd_, p, n, pos);
}

bool ReplacementFile::flush() {
  // After a failure nothing more is written, and the buffer is dropped. flushed_ moves on only
  // when the whole block went out, so it stays the file position of the buffer's first byte.
  if (!buffer_.empty() && errno_ == 0) {
    if (write_through(buffer_.data(), buffer_.size(), flushed_))
      flushed_ += buffer_.size();
    else
      errno_ = errno ? errno : EIO;
  }
  buffer_.clear();
  return errno_ == 0;
}

bool ReplacementFile::write(const void* data, size_t n) {
  if (errno_ != 0) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  // With 60000 bytes buffered, a write of 10000 would exceed 65536, so the 60000 go out first and
  // the 10000 start a new buffer. A block of 65536 or more then skips the buffer and is written
  // directly.
  if (buffer_.size() + n > kBufferSize) {
    if (!flush()) return false;
    if (n >= kBufferSize) {
      if (!write_through(p, n, flushed_)) {
        errno_ = errno ? errno : EIO;
        return false;
      }
      flushed_ += n;
      return true;
    }
  }
  buffer_.insert(buffer_.end(), p, p + n);
  return true;
}

bool ReplacementFile::write_at(uint64_t pos, const void* data, size_t n) {
  // Flushing first makes flushed_ cover all bytes written so far, so the range check and the
  // overwrite see them in the file.
  if (!flush()) return false;
  // Subtracting avoids the overflow that pos + n could have. With 100 bytes written, pos 96
  // accepts n = 4 and refuses n = 5; a refusal also makes commit() fail.
  if (pos > flushed_ || n > flushed_ - pos) {
    errno_ = EINVAL;
    return false;
  }
  if (!write_through(static_cast<const uint8_t*>(data), n, pos)) {
    errno_ = errno ? errno : EIO;
    return false;
  }
  return true;
}

bool ReplacementFile::commit(std::string* error) {
  // Both helpers record an error only while errno_ is 0, so the message names the first cause and
  // not a later consequence.
  auto step = [this](bool done) {
    if (!done && errno_ == 0) errno_ = errno ? errno : EIO;
    return errno_ == 0;
  };
  auto faulted = [this](WriteStep s) {
    const int err = fault(s);
    if (err != 0 && errno_ == 0) errno_ = err;
    return err != 0;
  };
  // Synced before the rename, so that after a crash the final name holds the old file or the
  // whole new one.
  bool ok = flush() && (!options_.sync || (!faulted(WriteStep::sync) && step(::fsync(fd_) == 0)));
  const bool close_faulted = faulted(WriteStep::close);
  // close stands first in the condition so that it runs even after an earlier failure; otherwise
  // the descriptor would leak once fd_ is set to -1.
  ok = step(::close(fd_) == 0) && !close_faulted && ok;
  fd_ = -1;
  ok = ok && !faulted(WriteStep::rename) &&
       step(::renameat(folder_.fd(), temp_.c_str(), folder_.fd(), name_.c_str()) == 0);
  if (!ok) {
    remove_temporary();
    *error = failure("cannot write", shown_, errno_);
    return false;
  }
  // The new name lasts only once the folder itself is on the disk; a folder that cannot be
  // synced (some file systems refuse) still holds the complete file.
  if (options_.sync && fault(WriteStep::sync_folder) == 0) ::fsync(folder_.fd());
  return true;
}

bool write_replacing(const std::string& path, std::span<const uint8_t> data, int mode,
                     std::string* error) {
  // Until commit() the file at `path` is untouched, so a failure here or in the write leaves it as
  // it was. Empty data gives an empty file.
  auto file = ReplacementFile::create(path, mode, error);
  if (!file) return false;
  file->write(data.data(), data.size());  // a failure is reported by commit
  return file->commit(error);
}

}  // namespace kestro::platform

/*
 * Opens existing folders and files for reading without following a link below the chosen root.
 * find_folder_below opens each component relative to the folder before it, and open_in takes a
 * single file name inside such a folder. Failures come back as errno values, and nothing is
 * created on the way.
 */
#include "platform/input_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestro::platform {

OpenFolder find_folder_below(const std::string& root, const std::vector<std::string>& parts,
                             int* error) {
  OpenFolder folder(::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    *error = errno;
    return {};
  }
  for (const std::string& part : parts) {
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) {
      *error = EINVAL;
      return {};
    }
    const int fd =
        ::openat(folder.fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      *error = errno;
      return {};
    }
    folder = OpenFolder(fd);
  }
  return folder;
}

std::unique_ptr<InputFile> InputFile::open_in(const OpenFolder& folder, const std::string& name,
                                              int* error) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    *error = EINVAL;
    return nullptr;
  }
  const int fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  struct stat st {};
  // The test looks at the open descriptor rather than the name, so the file checked is the very
  // one read later, even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : EINVAL);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<InputFile>(new InputFile(fd, uint64_t(st.st_size)));
}

InputFile::~InputFile() {
  ::close(fd_);
}

bool InputFile::read_at(uint64_t pos, void* out, size_t n) const {
  auto* p = static_cast<uint8_t*>(out);
  // pread may return fewer bytes than asked, so the loop goes on until n is used up. A range
  // reaching past the end gives false, with `out` perhaps partly filled.
  while (n > 0) {
    const ssize_t got = ::pread(fd_, p, n, off_t(pos));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    pos += uint64_t(got);
    n -= size_t(got);
  }
  return true;
}

}  // namespace kestro::platform

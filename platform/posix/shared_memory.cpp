#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace kestro::platform {
namespace {

std::string block_path(std::string_view name) {
  return "/" + std::string(name);
}

std::string system_text(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Maps the whole of `fd`; the descriptor is not needed afterwards.
uint8_t* map_block(int fd, size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::create(std::string_view name, size_t size,
                                                   std::string* error) {
  const std::string path = block_path(name);
  if (size == 0) {
    *error = "shared memory " + path + ": a block needs at least one byte";
    return nullptr;
  }
  int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Left behind by a run of ours that ended before it could remove it: it is stale, since
    // the caller serialises the runs that use the name. Another user's block is not ours to
    // remove.
    const int old = shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    struct stat st;
    if (old >= 0 && fstat(old, &st) == 0 && st.st_uid != geteuid()) {
      close(old);
      *error = "shared memory " + path + " belongs to another user";
      return nullptr;
    }
    if (old >= 0) close(old);
    shm_unlink(path.c_str());
    fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    *error = system_text("cannot create shared memory", path);
    return nullptr;
  }
  // A new object is empty; growing it fills it with zeros.
  if (ftruncate(fd, off_t(size)) != 0) {
    *error = system_text("cannot size shared memory", path);
    close(fd);
    shm_unlink(path.c_str());
    return nullptr;
  }
  uint8_t* data = map_block(fd, size);
  close(fd);
  if (!data) {
    *error = system_text("cannot map shared memory", path);
    shm_unlink(path.c_str());
    return nullptr;
  }
  return std::unique_ptr<SharedMemory>(new SharedMemory(path, data, size, true));
}

std::unique_ptr<SharedMemory> SharedMemory::open(std::string_view name, size_t min_size,
                                                 std::string* error) {
  const std::string path = block_path(name);
  const int fd = shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    *error = system_text("cannot open shared memory", path);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = system_text("cannot read the state of shared memory", path);
    close(fd);
    return nullptr;
  }
  // Another user's block of the same name is not the one our runtime made for us.
  if (st.st_uid != geteuid()) {
    *error = "shared memory " + path + " belongs to another user";
    close(fd);
    return nullptr;
  }
  if (st.st_size <= 0 || uint64_t(st.st_size) < min_size) {
    *error = "shared memory " + path + " holds " + std::to_string(st.st_size) +
             " bytes, fewer than the " + std::to_string(min_size) + " needed";
    close(fd);
    return nullptr;
  }
  const size_t size = size_t(st.st_size);
  uint8_t* data = map_block(fd, size);
  close(fd);
  if (!data) {
    *error = system_text("cannot map shared memory", path);
    return nullptr;
  }
  return std::unique_ptr<SharedMemory>(new SharedMemory(path, data, size, false));
}

SharedMemory::~SharedMemory() {
  munmap(data_, size_);
  if (owner_) shm_unlink(path_.c_str());
}

int32_t SharedMemory::load_word(size_t offset) const {
  if (offset % 4 != 0 || offset + 4 > size_) return 0;
  return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(data_ + offset))
      .load(std::memory_order_acquire);
}

void SharedMemory::store_word(size_t offset, int32_t value) {
  if (offset % 4 != 0 || offset + 4 > size_) return;
  std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(data_ + offset))
      .store(value, std::memory_order_release);
}

std::unique_ptr<SharedMemoryLock> SharedMemoryLock::acquire(std::string_view name, int wait_ms,
                                                            Result* result) {
  *result = Result::failed;
  const std::string path = block_path(std::string(name) + ".lock");
  const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    close(fd);  // another user's lock object is not ours to take
    return nullptr;
  }
  int locked = flock(fd, LOCK_EX | LOCK_NB);
  for (int waited = 0; locked != 0 && errno == EWOULDBLOCK && waited < wait_ms; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    locked = flock(fd, LOCK_EX | LOCK_NB);
  }
  if (locked != 0) {
    if (errno == EWOULDBLOCK) *result = Result::held_elsewhere;
    close(fd);
    return nullptr;
  }
  *result = Result::acquired;
  return std::unique_ptr<SharedMemoryLock>(new SharedMemoryLock(fd));
}

SharedMemoryLock::~SharedMemoryLock() {
  close(fd_);
}

}  // namespace kestro::platform

#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kestro::platform {

// A named block of shared memory (POSIX shared memory), mapped for reading and writing. One
// process creates it, another opens it by the same name; the creator removes the name again
// when its object goes. Names are given without the leading '/'.
class SharedMemory {
 public:
  // Creates the block exclusively (only this user may open it) with `size` zero bytes and maps
  // it. A block of that name that this user left behind (a run that crashed) is removed first;
  // one that belongs to another user is refused. Null with `error` set on failure.
  static std::unique_ptr<SharedMemory> create(std::string_view name, size_t size,
                                              std::string* error);
  // Opens a block that exists and belongs to this user, and maps all of it; it must hold at
  // least `min_size` bytes. Never creates one.
  static std::unique_ptr<SharedMemory> open(std::string_view name, size_t min_size,
                                            std::string* error);
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // The words through which the two processes hand over: a load sees every write that the
  // other side made before its store. Offsets are multiples of 4 inside the block (others
  // read 0 and write nothing).
  int32_t load_word(size_t offset) const;
  void store_word(size_t offset, int32_t value);

 private:
  SharedMemory(std::string path, uint8_t* data, size_t size, bool owner)
      : path_(std::move(path)), data_(data), size_(size), owner_(owner) {}
  std::string path_;
  uint8_t* data_;
  size_t size_;
  bool owner_;
};

// A lock that belongs to a block name, kept where the blocks are (a lock object beside them in
// the shared-memory namespace), so every process of this user that uses the name meets it
// whatever its environment says. The lock object stays; only its lock ends.
class SharedMemoryLock {
 public:
  enum class Result { acquired, held_elsewhere, failed };
  // Waits up to `wait_ms` for the lock of `name`. Null unless `*result` is `acquired`.
  static std::unique_ptr<SharedMemoryLock> acquire(std::string_view name, int wait_ms,
                                                   Result* result);
  ~SharedMemoryLock();
  SharedMemoryLock(const SharedMemoryLock&) = delete;
  SharedMemoryLock& operator=(const SharedMemoryLock&) = delete;

 private:
  explicit SharedMemoryLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace kestro::platform

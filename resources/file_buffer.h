#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace kestro {

// Leaves new elements uninitialised on resize: a file buffer is always overwritten by the read
// or the inflate that fills it, and zero-filling a large file first costs as much as reading it.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// The bytes of a loaded file, owned by whoever asked for it.
using FileBuffer = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

}  // namespace kestro

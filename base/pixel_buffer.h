#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kestro::graphics {

inline constexpr int kMaxImageWidth = 8192;

// A 32-bit image: bytes blue, green, red, alpha per pixel, rows top to bottom, pitch width * 4,
// straight alpha. The allocation holds one spare row and four spare bytes after the image and
// starts zero-filled (transparent black). The pixels start on a 64-byte boundary, so the widest
// vector rows never split a cache line on images whose pitch is a multiple of 64.
class PixelBuffer {
 public:
  enum class Result { ok, too_wide, no_memory };

  // Replaces the image with a zero-filled one of w x h (both at least 1).
  Result allocate(int w, int h);
  // Gives the buffer the size w x h without a new allocation when the present one has exactly the
  // size needed or, with `keep_larger` (a layer's buffer-reuse flag), at least that size;
  // otherwise as allocate(). Without `zero_fill` the image bytes of a kept allocation are left
  // as they are (for a writer of every pixel); the spare row is always cleared.
  Result reshape(int w, int h, bool keep_larger, bool zero_fill = true);
  void reset() {
    data_.reset();
    width_ = height_ = 0;
    capacity_ = 0;
  }

  static size_t allocation_size(int w, int h) { return size_t(w) * 4 * (size_t(h) + 1) + 4; }

  uint8_t* data() { return aligned(data_.get()); }
  const uint8_t* data() const { return aligned(data_.get()); }
  uint8_t* row(int y) { return data() + size_t(y) * pitch(); }
  const uint8_t* row(int y) const { return data() + size_t(y) * pitch(); }
  int width() const { return width_; }
  int height() const { return height_; }
  size_t pitch() const { return size_t(width_) * 4; }
  explicit operator bool() const { return bool(data_); }

 private:
  static constexpr size_t kAlignment = 64;
  static uint8_t* aligned(uint8_t* p) {
    return p ? p + (kAlignment - reinterpret_cast<uintptr_t>(p) % kAlignment) % kAlignment
             : nullptr;
  }
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> data_;
  int width_ = 0;
  int height_ = 0;
  size_t capacity_ = 0;  // bytes in the allocation
};

}  // namespace kestro::graphics

/*
 * Gives a PixelBuffer its memory, reusing the present allocation where the caller's flags and the
 * size permit.
 */
#include "base/pixel_buffer.h"

#include <cstring>

namespace kestro::graphics {

PixelBuffer::Result PixelBuffer::allocate(int w, int h) {
  if (w > kMaxImageWidth) return Result::too_wide;
  if (w < 1 || h < 1) return Result::no_memory;
  // calloc gives zero pages straight from the system for large images.
  auto* p = static_cast<uint8_t*>(std::calloc(allocation_size(w, h) + kAlignment - 1, 1));
  // Nothing has been changed yet, so a failure leaves the old image intact.
  if (!p) return Result::no_memory;
  data_.reset(p);
  width_ = w;
  height_ = h;
  capacity_ = allocation_size(w, h);
  return Result::ok;
}

PixelBuffer::Result PixelBuffer::reshape(int w, int h, bool keep_larger, bool zero_fill) {
  if (w > kMaxImageWidth) return Result::too_wide;
  if (w < 1 || h < 1) return Result::no_memory;
  const size_t need = allocation_size(w, h);
  if (!data_ || need > capacity_ || (need < capacity_ && !keep_larger)) return allocate(w, h);
  const size_t image = size_t(w) * 4 * size_t(h);
  // Without `zero_fill` only the tail is cleared: for 10 x 10 the image is 400 bytes, `need` is
  // 444, and the last 44 are zeroed.
  std::memset(data() + (zero_fill ? 0 : image), 0, zero_fill ? need : need - image);
  width_ = w;
  height_ = h;
  return Result::ok;
}

}  // namespace kestro::graphics

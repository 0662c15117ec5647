#include "graphics/pixel_buffer.h"

namespace kestro::graphics {

PixelBuffer::Result PixelBuffer::allocate(int w, int h) {
  if (w > kMaxImageWidth) return Result::too_wide;
  if (w < 1 || h < 1) return Result::no_memory;
  // calloc gives zero pages straight from the system for large images.
  auto* p = static_cast<uint8_t*>(std::calloc(allocation_size(w, h) + kAlignment - 1, 1));
  if (!p) return Result::no_memory;
  data_.reset(p);
  width_ = w;
  height_ = h;
  return Result::ok;
}

}  // namespace kestro::graphics

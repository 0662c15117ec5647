/*
 * Sizes a picture's storage in the target's buffer or in its own vector, and stores the new width
 * and height only after that succeeded.
 */
#include "base/decoded_image.h"

#include <new>

namespace kestro {

bool DecodedImage::resize(int new_width, int new_height, bool zero_fill) {
  if (new_width < 1 || new_height < 1 || new_width > kMaxImageSide) return false;
  if (target) {
    if (target->reshape(new_width, new_height, target_keeps_larger, zero_fill) !=
        graphics::PixelBuffer::Result::ok)
      return false;
  } else {
    // This path clears the whole buffer, whatever `zero_fill` says.
    try {
      pixels.assign(buffer_size(new_width, new_height), 0);  // keeps a large enough buffer
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
  }
  width = new_width;
  height = new_height;
  return true;
}

}  // namespace kestro

#pragma once
#include <cstdint>

#include "base/pixel_buffer.h"

namespace kestro::graphics {

// How a rotation samples: nearest source pixel with everything outside cleared, nearest with
// only the rotated image written, or interpolated from four neighbours.
enum class RotateVariant { cleared = 1, overlay = 2, interpolated = 3 };

// Rotates `src` about its centre by `degrees` into `out` (same size as `src`, distinct from it);
// with y growing downwards the picture turns counter-clockwise. Pixels the variant does not write
// keep what `out` held.
void rotate_image(const PixelBuffer& src, int64_t degrees, RotateVariant variant, PixelBuffer& out);

}  // namespace kestro::graphics

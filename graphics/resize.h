#pragma once
#include <cstdint>

#include "base/pixel_buffer.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_workers.h"
#include "graphics/row_kernels.h"

namespace kestro::graphics {

// The resize methods by number: 10 nearest, 21 bilinear, 31 bicubic, 41 supersampled bilinear,
// 51 Lanczos with two lobes.
enum class ResizeMethod {
  nearest = 10,
  bilinear = 21,
  bicubic = 31,
  supersampled = 41,
  lanczos = 51
};

struct ResizeInput {
  const PixelBuffer& src;  // the nearest method is given the displayed image, the others the source
  Rect fine;               // the rectangle in 1/100 pixel, not clamped
  int64_t fine_width = 0, fine_height = 0;  // the new size in 1/100 pixel
  bool sharpen = true;                      // the bilinear sharpening setting
  // The rows inside the picture go through these kernels (null: the plain per-pixel code, which
  // gives the same bytes) and, when there are workers, in row bands on their threads.
  const RowKernels* kernels = nullptr;
  PixelWorkers* workers = nullptr;
};

// Writes the resized picture into `out`, which has the new size in whole pixels (fine / 100) and
// starts zero-filled. An undefined method number leaves `out` as it is.
void resize_image(int method, const ResizeInput& in, PixelBuffer& out);

// The bicubic kernel at 1/256 steps from 0 to 2, times 256, truncated.
int bicubic_kernel(int distance256);

}  // namespace kestro::graphics

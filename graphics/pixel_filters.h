#pragma once
#include <cstdint>
#include <random>

#include "base/pixel_buffer.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_workers.h"
#include "graphics/row_kernels.h"

namespace kestro::graphics {

// The rectangle filters of the layer-operation command. Each reads the rectangle `r` (inside
// `src`, inclusive corners) and writes an image of the rectangle's size into `out`, which the
// caller has allocated; output pixel (i, j) belongs to source pixel (r.x0 + i, r.y0 + j).
enum class Filter {
  saturation,
  tone,
  sepia,
  brightness,
  threshold,
  negative,
  flip_vertical,
  flip_horizontal,
  mosaic,
  weighted_blur,
  box_blur_horizontal,
  box_blur_vertical,
  box_blur,
  alpha_glow,
  alpha_shadow,
  shuffle,
  wave_horizontal,
  wave_vertical,
  wave,
  swirl,
};

struct FilterInput {
  const PixelBuffer& src;
  Rect r;
  int64_t p = 0;  // value 1
  int64_t q = 0;  // value 2
  bool has_alpha = false;
  std::minstd_rand* random = nullptr;  // the pixel shuffle's permutations
  // The colour filters and the blurs run through these rows (null: the plain per-pixel code,
  // which gives the same bytes) and, when there are workers, in row bands on their threads.
  const RowKernels* kernels = nullptr;
  PixelWorkers* workers = nullptr;
};

void apply_filter(Filter filter, const FilterInput& in, PixelBuffer& out);

// The weight of each tap of the weighted blur at offsets -radius..radius (index offset + radius).
std::vector<int> weighted_blur_taps(int radius);

}  // namespace kestro::graphics

#pragma once
#include <cstdint>

#include "base/pixel_buffer.h"
#include "graphics/layer_record.h"

namespace kestro::graphics {

// The fills of the layer-operation command, in place on an image whose size they keep; `r` is
// inside the image.
enum class Fill { colour, alpha, colour_with_alpha };
void fill_rect(PixelBuffer& image, const Rect& r, Fill fill, int64_t value);

// The horizontal alpha fade over the rows r.y0..r.y1 (whole rows): opaque-to-transparent between
// columns p and q when p < q, the mirror when q < p, transparent after p when they are equal.
void horizontal_alpha_fade(PixelBuffer& image, const Rect& r, int64_t p, int64_t q);

// The bounding box of the pixels whose alpha exceeds `threshold`, with only the sides whose bit
// is set in `sides` (8 top, 4 bottom, 2 left, 1 right) cut to it. False when no pixel counts.
bool trim_box(const PixelBuffer& image, int threshold, int sides, Rect& box);

// Copies the rectangle `r` (inside `src`) into `out` at (x, y), clipped to `out`.
void copy_rect(const PixelBuffer& src, const Rect& r, PixelBuffer& out, int64_t x, int64_t y);

}  // namespace kestro::graphics

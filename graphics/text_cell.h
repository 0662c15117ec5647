#pragma once
#include <cstdint>
#include <vector>

#include "base/pixel_buffer.h"
#include "graphics/glyph_cache.h"
#include "graphics/text_slot.h"

namespace kestro::graphics {

// The gradient colours (0x00RRGGBB) of every pixel of a size x height cell, row by row, for the
// slot's colours, direction and orientation. The corners are assigned per orientation so that,
// once the cell is turned, the gradient runs the same way on screen as for upright text.
void cell_gradient(const TextSlot& slot, int width, int height, std::vector<uint32_t>& out);

// Draws a character's coverage with the gradient colours into `target` at (x, y), turned by
// `orientation` quarter turns clockwise (mod 4). A cell whose footprint does not lie wholly
// inside the target is not drawn. Returns true when it was drawn.
bool draw_cell(PixelBuffer& target, const Glyph& glyph, const uint32_t* colours, int64_t x,
               int64_t y, int orientation, bool anti_alias, bool overlay);

}  // namespace kestro::graphics

#pragma once
#include <cstdint>

#include "base/pixel_buffer.h"

namespace kestro::graphics {

// The layer-onto-layer operations of the layer-operation command. The source's top-left pixel
// goes to (x, y) of the receiver; only the part that falls inside the receiver is touched.
enum class LayerBlend { draw_over, draw_over_both_opacities, keep_differences, keep_equal };

// `source_opacity` and `receiver_opacity` are the layers' opacities (0..256).
void blend_layer(LayerBlend blend, const PixelBuffer& source, int source_opacity,
                 PixelBuffer& receiver, int receiver_opacity, int64_t x, int64_t y);

// The crossfade: `out` receives at (x, y) the blend of `from` and `to` taken at the same
// coordinates, `level` 0..255 (values above count as 256). Only the coordinates inside both
// `from` and `to` are blended.
void crossfade_layers(const PixelBuffer& from, const PixelBuffer& to, int64_t level,
                      PixelBuffer& out, int64_t x, int64_t y);

}  // namespace kestro::graphics

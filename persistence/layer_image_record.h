#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "graphics/layer_record.h"

namespace kestro {

inline constexpr int kErrorBadImageRecord = 108110;
inline constexpr int kMaxSavedImageSide = 8192;

// The layer image record before compression: 1680, the pixel byte count w * 4 * h, the layer's
// stored record (graphics/layer_record.h), then its pixels (BGRA rows, top row first). The
// pixels are the layer's own image; a layer without one stores transparent black.
std::vector<uint8_t> encode_layer_image(const graphics::LayerRecord& record);

// The block of a layer's image (type 1), compressed from the layer's own pixels.
std::vector<uint8_t> layer_image_block(const graphics::LayerRecord& record);

// The largest raw size an image record can have: both sides at their limit.
inline constexpr uint64_t kMaxImageRecordSize =
    8 + graphics::kStoredLayerRecordSize + uint64_t(kMaxSavedImageSide) * kMaxSavedImageSide * 4;

// What a load takes from an image record: the saved size and the pixels.
struct SavedImage {
  int32_t width = 0;
  int32_t height = 0;
  std::span<const uint8_t> pixels;  // width * 4 * height bytes inside the record
};

// Checks that the record starts with 1680, that its pixel count is what the stored width and
// height make and that the pixels fill the rest exactly, else 108110. A width above 8192 is
// left to the pixel allocation, which reports it as an image of that size.
int read_layer_image(std::span<const uint8_t> raw, SavedImage& out);

// Loads a type-1 block straight into the destination's pixels: the record's head is inflated and
// checked first (as read_layer_image checks it), then `pixels_for(width, height)` names where the
// width * 4 * height pixel bytes go (null: stop, it has reported why), then the pixels are
// inflated there and the stream must end exactly after them. Returns 0, kErrorBadImageRecord,
// kErrorDamagedBlock, kInflateFailed (save_blocks.h), or -1 when `pixels_for` stopped.
int load_layer_image_block(
    std::span<const uint8_t> block,
    const std::function<uint8_t*(int32_t width, int32_t height)>& pixels_for);

}  // namespace kestro

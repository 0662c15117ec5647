#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/gif_frame.h"
#include "base/pixel_buffer.h"

namespace kestro {

// The longest image side the engine accepts, in pixels.
inline constexpr int kMaxImageSide = 8192;
// The frame list of a layer holds at most this many GIF frames.
inline constexpr int kMaxGifFrames = 8192;
// The word that every fully transparent pixel becomes after a decode.
inline constexpr uint32_t kTransparentPixel = 0x00808080;

// One image descriptor of a GIF, as the layer's frame list keeps it.
using GifFrame = graphics::GifFrame;

// A decoded picture: 32-bit BGRA with straight alpha, rows top to bottom with a pitch of
// width * 4, in a buffer of the pixel-buffer size, width * 4 * (height + 1) + 4 bytes (a spare row
// and four spare bytes). The pixels live in `pixels`, or, for a decode straight into a layer, in
// that layer's buffer (`target`), so that a load neither decodes aside nor copies.
struct DecodedImage {
  int width = 0;
  int height = 0;
  bool has_alpha = false;
  std::vector<uint8_t> pixels;  // unused while there is a target
  // The frames of the last GIF decoded into this image; other formats leave it alone.
  std::vector<GifFrame> frames;
  graphics::PixelBuffer* target = nullptr;
  // The target keeps an allocation larger than the picture (the layer's buffer-reuse flag).
  bool target_keeps_larger = false;

  static size_t buffer_size(int width, int height) {
    return size_t(width) * 4 * (size_t(height) + 1) + 4;
  }
  // Sizes the storage for width x height (both 1..8192), reusing it where the rules allow. With
  // `zero_fill` false the caller writes every pixel itself; a reused target is then not cleared
  // first. False when there is no memory; nothing is reported.
  bool resize(int new_width, int new_height, bool zero_fill = true);
  // The storage holds a sized picture.
  bool has_pixels() const {
    return width > 0 && height > 0 &&
           (target ? target->data() != nullptr && target->width() == width &&
                         target->height() == height
                   : pixels.size() >= size_t(width) * size_t(height) * 4);
  }
  uint8_t* data() { return target ? target->data() : pixels.data(); }
  const uint8_t* data() const { return target ? target->data() : pixels.data(); }
  uint8_t* row(int y) { return data() + size_t(y) * size_t(width) * 4; }
  const uint8_t* row(int y) const { return data() + size_t(y) * size_t(width) * 4; }
  uint32_t pixel(int x, int y) const {
    const uint8_t* p = row(y) + size_t(x) * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
};

}  // namespace kestro

#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "resources/file_request.h"  // kind codes

namespace kestro {

// The longest image side the engine accepts, in pixels.
inline constexpr int kMaxImageSide = 8192;
// The frame list of a layer holds at most this many GIF frames.
inline constexpr int kMaxGifFrames = 8192;
// The word that every fully transparent pixel becomes after a decode.
inline constexpr uint32_t kTransparentPixel = 0x00808080;

// One image descriptor of a GIF, as the layer's frame list keeps it.
struct GifFrame {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t disposal = 0;      // bits 2..4 of the graphic control flags
  int32_t transparency = 0;  // bit 0 of those flags
  int32_t delay = 0;         // hundredths of a second
  int32_t transparent_index = 0;
  int32_t loop_count = 1;  // of the looping extension; 1 without one
  std::array<uint8_t, 768> palette{};
  std::vector<uint8_t> indices;  // width * height, top row first, de-interlaced
};

// A decoded picture, before it is handed to a layer record: 32-bit BGRA with straight alpha, rows
// top to bottom with a pitch of width * 4. The buffer has the pixel-buffer size,
// width * 4 * (height + 1) + 4 bytes (a spare row and four spare bytes), so it can become a layer's
// pixels as it is.
struct DecodedImage {
  int width = 0;
  int height = 0;
  bool has_alpha = false;
  std::vector<uint8_t> pixels;
  // The frames of the last GIF decoded into this image; other formats leave it alone.
  std::vector<GifFrame> frames;

  static size_t buffer_size(int width, int height) {
    return size_t(width) * 4 * (size_t(height) + 1) + 4;
  }
  uint8_t* row(int y) { return pixels.data() + size_t(y) * size_t(width) * 4; }
  const uint8_t* row(int y) const { return pixels.data() + size_t(y) * size_t(width) * 4; }
  uint32_t pixel(int x, int y) const {
    const uint8_t* p = row(y) + size_t(x) * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
};

}  // namespace kestro

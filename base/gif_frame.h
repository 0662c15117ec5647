#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace kestro::graphics {

// One image descriptor of a GIF, as a layer's frame list keeps it. Only the first frame of a GIF
// is drawn; the list keeps the frames of the last GIF loaded into the layer, from the first on,
// as far as the frame budget allows (kGifFrameBudget, codecs/image_decoder.h).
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

}  // namespace kestro::graphics

#pragma once
#include <cstdint>

namespace kestro::graphics {

inline constexpr int kTextSlotCount = 8;
inline constexpr int32_t kMaxTextSize = 256;   // size and height run 0..256
inline constexpr int32_t kSameAsColour1 = -1;  // colour 2 = -1 draws in colour 1 only

// The font and style settings of one text slot, as the text-settings command stores them.
struct TextSlot {
  int32_t font = 0;     // index into the font list (the renderer starts it at the default font)
  int32_t size = 20;    // glyph width in pixels and font height
  int32_t height = 20;  // height of the drawn cell: the glyph's rows are stretched to it
  int32_t bold = 0;     // 1: the family's bold face (or an emboldened regular one)
  int32_t colour1 = 0xffffff;  // 0xRRGGBB
  int32_t colour2 = 0xffffff;  // 0xRRGGBB, or kSameAsColour1
  uint8_t direction = 1;       // gradient direction 0..8
  uint8_t orientation = 0;     // quarter turns clockwise: 0 upright .. 3; 4..8 as n mod 4
  uint8_t anti_alias = 1;      // 1: render at 4 x size and reduce 4 x 4 blocks
  uint8_t overlay = 0;         // 0: the cell replaces the pixels, 1: drawn over them
};

}  // namespace kestro::graphics

#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "graphics/blend_modes.h"

namespace kestro::graphics {

// F(d, s) of a blend mode for one destination byte d and one source byte s, straight from the
// mode's formula. The tables below are built from it; tests check it against the formulas.
int blend_formula(int mode, int d, int s);

// The constant tables the row functions use, built once and read-only afterwards (they hold no
// run state, so two engines share them safely).
struct BlendTables {
  // f[mode][s * 256 + d] = F(d, s) for every mode 0..18 (modes 0..2 are there for uniformity),
  // plus 4 spare bytes so a 32-bit load at the last entry stays inside.
  std::array<std::array<uint8_t, 65536 + 4>, kBlendModeCount> f;
  // General tables for the image operations: lerp [i][j] = (i * (j - 255)) / 256 and scaled
  // difference [i][j] = (i * (j - 255)) / 255 (truncated toward zero), product [a][b] = a * b /
  // 255, clamp [x] = min(x, 255), positive difference [x] = max(x - 255, 0), reciprocal [c][k] =
  // k * 256 / c (row 0 is 0).
  std::array<std::array<int16_t, 512>, 257> lerp;
  std::array<std::array<int16_t, 512>, 257> scaled_difference;
  std::array<std::array<uint8_t, 256>, 256> product;
  std::array<uint8_t, 512> clamp;
  std::array<uint8_t, 511> positive_difference;
  std::array<std::array<uint16_t, 256>, 256> reciprocal;
};
const BlendTables& blend_tables();

// The mask weight table of one masked blit: opacity 0..256, progress 0..256, sharpness 0..256.
// Entries can be 0 or negative; a weight of 1 or less leaves the pixel unchanged.
void build_mask_weights(int32_t weights[256], int opacity, int progress, int sharpness);

// Display-copy steps. `count` is in pixels; dst and src may be the same buffer.
void apply_colour_tone(uint8_t* dst, const uint8_t* src, size_t count, uint32_t tone);
void apply_saturation(uint8_t* dst, const uint8_t* src, size_t count, int saturation);

}  // namespace kestro::graphics

#pragma once
#include <cstddef>
#include <cstdint>

namespace kestro::graphics {

// The mask weights of one masked blit: the weight table (see build_mask_weights) and the values
// it was built from, which the vector kernels use to compute the same weights in lanes.
struct MaskWeights {
  int32_t table[256];
  int opacity = 256;
  int progress = 256;
  int sharpness = 0;
};
void build_mask_weights(MaskWeights& weights, int opacity, int progress, int sharpness);

// Row functions blend one row of 32-bit pixels (bytes blue, green, red, alpha). `bytes` is the
// blit width times 4. Plain and alpha rows take the layer's opacity 0..256; mask rows take the
// blit's mask weights, which already hold the opacity.
using RowFn = void (*)(uint8_t* dst, const uint8_t* src, int opacity, size_t bytes);
using MaskRowFn = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                           const MaskWeights* weights, size_t bytes);

// Rounding rule. The row functions give one result per (mode, kind, opacity) on every kernel
// set and for every pixel of a row, including a row's last odd pixels. Where the engine's
// vectorised variants differ from the general formulas, the variant is the result, because it is
// what a game showed on every processor with SSE:
//  - plain mode 3 and mode 5 at opacity 256 use (d * (s + 1)) >> 8 for s * d / 255;
//  - mode 0 with alpha is (d * (256 - a') + s * (a' + 1)) >> 8 on all four bytes, a' = a at
//    opacity 256 and (o * a) >> 8 below (an alpha-0 pixel leaves the destination as it is);
//  - mode 0 plain at opacity 128 is (d + s + 1) >> 1;
//  - mode 1 plain below opacity 256 is min(255, d + ((o * s) >> 8)); mode 1 with alpha also
//    blends the alpha byte;
//  - mode 0 plain with a mask at opacity 256 takes each channel's weight from the same channel
//    of the mask pixel.
// Everything else follows the general formulas (mode_formula and the job-kind rules).
// Entry index: blend mode * 2 + (opacity == 256), 20 pairs. Mask tables use the same index; for
// modes 1..18 both entries are one function. The twentieth pair stays empty (null).
// One output row of the bilinear resize: output pixel i blends the source pixel at byte offset
// offsets[i] of row0 and row1 with the pixel after it, by the horizontal fraction fx[i] and the
// vertical fraction fy (0..255): per channel top = ((256 - fx) * p00 + fx * p10) >> 8, bottom
// likewise from row1, result ((256 - fy) * top + fy * bottom) >> 8. Reads 8 bytes at each offset
// of both rows.
using BilinearRowFn = void (*)(uint8_t* dst, const uint8_t* row0, const uint8_t* row1,
                               const uint32_t* offsets, const uint8_t* fx, int fy, size_t count);

struct EffectKernels;

struct RowKernels {
  const char* name;
  RowFn plain[40];
  RowFn alpha[40];
  MaskRowFn plain_mask[40];
  MaskRowFn alpha_mask[40];
  BilinearRowFn bilinear_row;
  const EffectKernels* effects;  // the image effects' rows of the same level (effect_kernels.h)
};

enum class KernelLevel { scalar = 1, sse2 = 3, avx2 = 4, avx512 = 5 };

// The kernel set of a level. The scalar set is the reference the vector sets are tested against.
const RowKernels& row_kernels(KernelLevel level);
// The best level this processor runs, limited by the start-up settings that permit the vector
// kernels (AVX-512 counts as a wider AVX2).
KernelLevel detect_kernel_level(bool allow_sse2 = true, bool allow_avx2 = true);
const char* kernel_level_name(KernelLevel level);

// Row helpers for the compositor and the image operations.
void fill_row32(uint8_t* dst, uint32_t value, size_t count);

namespace scalar {
extern const RowKernels kKernels;
}
namespace sse2 {
extern const RowKernels kKernels;
}
namespace avx2 {
extern const RowKernels kKernels;
}
namespace avx512 {
extern const RowKernels kKernels;
}

}  // namespace kestro::graphics

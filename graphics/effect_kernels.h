#pragma once
#include <cstddef>
#include <cstdint>

namespace kestro::graphics {

// The colour filters of the layer-operation command that change each pixel on its own.
enum class ColourFilter { saturation, tone, sepia, brightness, threshold, negative };
constexpr int kColourFilterCount = 6;

// The row functions of the image effects and the resize methods. Like the blend rows, every set
// gives the bytes of the scalar set (effect_kernels_scalar.cpp) for every input, including a
// row's last odd pixels; the vector sets are one source (effect_kernels_vector.h) compiled per
// processor level.
struct EffectKernels {
  // In place on `count` pixels, alpha kept; `value` is the filter's P (tone: 0xRRGGBB).
  void (*colour[kColourFilterCount])(uint8_t* px, size_t count, int64_t value);

  // sum[k] += weight * src[k] for `count` bytes (the blurs' window sums and the weighted taps,
  // the Lanczos method's vertical taps).
  void (*accumulate)(int32_t* sum, const uint8_t* src, int32_t weight, size_t count);
  // dst[k] = (sum[k] - minus[k]) / divisor, integer division, for `count` bytes (minus may be
  // null); the differences lie in 0..255 * divisor and divisor is 1 or more. With keep_alpha
  // every fourth byte (alpha) of dst is left as it is.
  void (*divide)(uint8_t* dst, const int32_t* sum, const int32_t* minus, int32_t divisor,
                 size_t count, bool keep_alpha);

  // The horizontal step of the bilinear resize: output pixel i is, per channel,
  // (g * p[offsets[i]] + f * p[offsets[i] + 4]) >> 8 with weights[i] = g | f << 16 (g + f = 256).
  // Reads 8 bytes at each offset.
  void (*bilinear_columns)(uint8_t* dst, const uint8_t* row, const uint32_t* offsets,
                           const uint32_t* weights, size_t count);
  // The vertical step: ((256 - fy) * top + fy * bottom) >> 8 per byte, fy 0..256.
  void (*lerp_rows)(uint8_t* dst, const uint8_t* top, const uint8_t* bottom, int fy, size_t bytes);
  // The supersampled method's average: (((a + b + 1) >> 1) + ((c + d + 1) >> 1) + 1) >> 1.
  void (*average4)(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* c,
                   const uint8_t* d, size_t bytes);
  // The nearest method: output pixel i is the pixel at byte offset offsets[i] of `row`.
  void (*gather)(uint8_t* dst, const uint8_t* row, const uint32_t* offsets, size_t count);
  // The bicubic method inside the picture: output pixel i weighs the 4 x 4 pixels whose top-left
  // one is at top + offsets[i] (rows `pitch` bytes apart) by trunc(ky[r] * kx[4i + c] / 256);
  // each channel is the weighted sum over the sum of the weights (1 when 0), truncated toward
  // zero and clamped to 0..255.
  void (*bicubic)(uint8_t* dst, const uint8_t* top, size_t pitch, const int32_t* offsets,
                  const int32_t* kx, const int32_t* ky, size_t count);
  // The Lanczos method's horizontal pass: output pixel i sums weights[i * taps + t] times the
  // pixel at byte offset offsets[i * taps + t] of `src` and stores it by lanczos_store's rule
  // with divisors[i]. The sums fit in 32 bits (the caller checks).
  void (*lanczos_row)(uint8_t* dst, const uint8_t* src, const uint32_t* offsets,
                      const int32_t* weights, int taps, const int32_t* divisors, size_t count);
  // sum / divisor per byte of `pixels` pixels, truncated toward zero; colours clamped to 0..255,
  // alpha 0 below 0 and 255 above 252.
  void (*lanczos_store)(uint8_t* dst, const int32_t* sum, int32_t divisor, size_t pixels);
};

namespace scalar {
extern const EffectKernels kEffectKernels;
}
namespace sse2 {
extern const EffectKernels kEffectKernels;
}
namespace avx2 {
extern const EffectKernels kEffectKernels;
}
namespace avx512 {
extern const EffectKernels kEffectKernels;
}

}  // namespace kestro::graphics

// The reference effect rows: one value at a time, written from the formulas of the filters and
// the resize methods. The vector sets must give exactly these bytes.
#include <algorithm>
#include <cstring>

#include "graphics/blend_tables.h"
#include "graphics/effect_kernels.h"

namespace kestro::graphics::scalar {

namespace {

void saturation(uint8_t* px, size_t count, int64_t value) {
  apply_saturation(px, px, count, int(value));
}
void tone(uint8_t* px, size_t count, int64_t value) {
  apply_colour_tone(px, px, count, uint32_t(value));
}
void sepia(uint8_t* px, size_t count, int64_t) {
  for (size_t i = 0; i < count; ++i, px += 4) {
    // The three weights add up to 1024, so c is the grey level scaled by 2^20. It is taken before
    // the writes below change the pixel. White gives c = 255 * 2^20, which is stored as 210, 254
    // and 255.
    const int64_t c = (117 * int64_t(px[0]) + 601 * int64_t(px[1]) + 306 * int64_t(px[2])) * 1024;
    px[0] = uint8_t(std::max<int64_t>(0, (c - 46347025) / (1 << 20)));
    px[1] = uint8_t(std::max<int64_t>(0, (c - 287585) / (1 << 20)));
    px[2] = uint8_t(std::min<int64_t>(255, (c + 18748416) >> 20));
  }
}
void brightness(uint8_t* px, size_t count, int64_t value) {
  // A value of 128 leaves the colours as they are; 90 with value 28 gives -10 and is stored as 0.
  for (size_t i = 0; i < count; ++i, px += 4)
    for (int c = 0; c < 3; ++c) px[c] = uint8_t(std::clamp<int64_t>(px[c] + value - 128, 0, 255));
}
void threshold(uint8_t* px, size_t count, int64_t value) {
  for (size_t i = 0; i < count; ++i, px += 4) {
    // Comparing the sum with three times the value avoids a rounded mean: for value 100 a sum of
    // 300 turns white and 299 black.
    const uint8_t v = int64_t(px[0]) + px[1] + px[2] >= 3 * value ? 255 : 0;
    px[0] = px[1] = px[2] = v;
  }
}
void negative(uint8_t* px, size_t count, int64_t) {
  for (size_t i = 0; i < count; ++i, px += 4)
    for (int c = 0; c < 3; ++c) px[c] = uint8_t(255 - px[c]);
}

// Adds to what sum already holds, so it must be cleared before the first row; a negative weight
// takes a row out again.
void accumulate(int32_t* sum, const uint8_t* src, int32_t weight, size_t count) {
  for (size_t k = 0; k < count; ++k) sum[k] += weight * src[k];
}
void divide(uint8_t* dst, const int32_t* sum, const int32_t* minus, int32_t divisor, size_t count,
            bool keep_alpha) {
  for (size_t k = 0; k < count; ++k) {
    // k counts from dst, so dst must start on a pixel's first byte for this to hit alpha.
    if (keep_alpha && k % 4 == 3) continue;
    dst[k] = uint8_t((sum[k] - (minus ? minus[k] : 0)) / divisor);
  }
}

void bilinear_columns(uint8_t* dst, const uint8_t* row, const uint32_t* offsets,
                      const uint32_t* weights, size_t count) {
  for (size_t i = 0; i < count; ++i, dst += 4) {
    const uint8_t* p = row + offsets[i];
    const uint32_t g = weights[i] & 0xffff, f = weights[i] >> 16;
    // The shift drops the fraction: 10 and 20 with g = 64 and f = 192 give 4480 >> 8 = 17.
    for (int c = 0; c < 4; ++c) dst[c] = uint8_t((g * p[c] + f * p[c + 4]) >> 8);
  }
}
void lerp_rows(uint8_t* dst, const uint8_t* top, const uint8_t* bottom, int fy, size_t bytes) {
  for (size_t k = 0; k < bytes; ++k) dst[k] = uint8_t(((256 - fy) * top[k] + fy * bottom[k]) >> 8);
}
void average4(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d,
              size_t bytes) {
  for (size_t k = 0; k < bytes; ++k) {
    // Each of the two stages rounds up, so the result can exceed the rounded mean: 0, 1, 0, 0
    // gives 1 and 0 here, then 1.
    const int top = (a[k] + b[k] + 1) >> 1, bottom = (c[k] + d[k] + 1) >> 1;
    dst[k] = uint8_t((top + bottom + 1) >> 1);
  }
}
void gather(uint8_t* dst, const uint8_t* row, const uint32_t* offsets, size_t count) {
  for (size_t i = 0; i < count; ++i) std::memcpy(dst + i * 4, row + offsets[i], 4);
}

void bicubic(uint8_t* dst, const uint8_t* top, size_t pitch, const int32_t* offsets,
             const int32_t* kx, const int32_t* ky, size_t count) {
  for (size_t i = 0; i < count; ++i, dst += 4) {
    int64_t sum[4] = {};
    int64_t weights = 0;
    for (int my = 0; my < 4; ++my)
      for (int mx = 0; mx < 4; ++mx) {
        // Each tap is truncated toward zero on its own (-1000 / 256 is -3, where a shift would
        // give -4), so the weights need not add up to a fixed total. Dividing by their actual sum
        // keeps a flat area at its colour.
        const int64_t weight = int64_t(ky[my]) * kx[i * 4 + size_t(mx)] / 256;
        const uint8_t* p = top + ptrdiff_t(my) * ptrdiff_t(pitch) + offsets[i] + mx * 4;
        for (int c = 0; c < 4; ++c) sum[c] += weight * p[c];
        weights += weight;
      }
    if (weights == 0) weights = 1;
    for (int c = 0; c < 4; ++c) dst[c] = uint8_t(std::clamp<int64_t>(sum[c] / weights, 0, 255));
  }
}

void store_lanczos(uint8_t* o, const int64_t* sum, int64_t divisor) {
  for (int c = 0; c < 3; ++c) o[c] = uint8_t(std::clamp<int64_t>(sum[c] / divisor, 0, 255));
  const int64_t a = sum[3] / divisor;
  // Alpha 253 and 254 are raised to 255, while 252 stays.
  o[3] = uint8_t(a < 0 ? 0 : (a > 252 ? 255 : a));
}
void lanczos_row(uint8_t* dst, const uint8_t* src, const uint32_t* offsets, const int32_t* weights,
                 int taps, const int32_t* divisors, size_t count) {
  for (size_t i = 0; i < count; ++i, dst += 4) {
    int64_t sum[4] = {};
    // Output pixel i owns the taps entries starting at i * taps in both offsets and weights.
    for (size_t t = i * size_t(taps); t < (i + 1) * size_t(taps); ++t)
      for (int c = 0; c < 4; ++c) sum[c] += int64_t(weights[t]) * src[offsets[t] + size_t(c)];
    store_lanczos(dst, sum, divisors[i]);
  }
}
void lanczos_store(uint8_t* dst, const int32_t* sum, int32_t divisor, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, dst += 4, sum += 4) {
    const int64_t s[4] = {sum[0], sum[1], sum[2], sum[3]};
    store_lanczos(dst, s, divisor);
  }
}

}  // namespace

// The entries are positional: the colour functions follow the order of ColourFilter and the rest
// the order of the struct's fields.
const EffectKernels kEffectKernels = {
    {&saturation, &tone, &sepia, &brightness, &threshold, &negative},
    &accumulate,
    &divide,
    &bilinear_columns,
    &lerp_rows,
    &average4,
    &gather,
    &bicubic,
    &lanczos_row,
    &lanczos_store,
};

}  // namespace kestro::graphics::scalar

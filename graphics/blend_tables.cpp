/*
 * Computes blend results, mask weights and colour adjustments in integer arithmetic on bytes. The
 * per-byte formula is evaluated once for every mode and byte pair to fill shared lookup tables, so
 * its rounding is what table users see. Mask weights are rebuilt for each masked blit, while tone
 * and saturation work directly on four-byte pixels and carry the fourth byte over unchanged.
 */
#include "graphics/blend_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestro::graphics {

namespace {

int clamp255(int v) {
  return std::clamp(v, 0, 255);
}

// Soft light uses a double-precision square root whose conversion truncates toward zero.
int soft_k1(int d) {
  return int(16384.0 - std::sqrt(256.0 - d));
}
int soft_k2(int d) {
  return int(16384.0 - (768.0 - 8.0 * d) * std::sqrt(256.0 - d));
}

}  // namespace

int blend_formula(int mode, int d, int s) {
  switch (mode) {
    case kBlendNormal:
      return s;
    case kBlendAdd:
      return std::min(255, d + s);
    case kBlendSourceMinusDestination:
      return std::max(0, s - d);
    case kBlendMultiply:
      return s * d / 255;
    case kBlendSourceDividedByDestination:
      if (d == 0) return s == 0 ? 0 : 255;
      return std::min(255, s * 255 / d);
    case kBlendScreen:
      return s + d - s * d / 255;
    case kBlendLighten:
      return std::max(d, s);
    case kBlendDarken:
      return std::min(d, s);
    case kBlendDifference:
      return std::abs(s - d);
    case kBlendExclusion:
      return s + d - 2 * (s * d / 255);
    case kBlendOverlay:
      if (d < 128) return 2 * d * s / 255;
      return clamp255(s + (255 - s) * (2 * d - 257) / 255);  // C++ division truncates
    case kBlendColourDodge:
      // The divisor runs from 256 down to 1, so it is never zero: d = 100, s = 128 gives 25600 /
      // 128 = 200.
      return std::min(255, d * 256 / (256 - s));
    case kBlendColourBurn:
      return std::max(0, 255 - (255 - d) * 256 / (s + 1));
    case kBlendLinearBurn:
      return std::max(0, s + d - 255);
    case kBlendHardLight:
      if (s < 128) return 2 * d * s / 255;
      return clamp255(d + (255 - d) * (2 * s - 257) / 255);
    case kBlendSoftLight:
      // The product is negative here and the shift rounds down, unlike division: d = 100, s = 0
      // gives -128 * 16371 >> 15 = -64, so 36.
      if (s < 128) return clamp255(d + (((s - 128) * soft_k1(d)) >> 15));
      if (d <= 32) return clamp255(d + (((s - 128) * soft_k2(d)) >> 15));
      return clamp255(d + (((s - 128) * soft_k1(d)) >> 16));
    case kBlendVividLight:
      // Sources 0 and 255 are answered separately because the divisors 2 * s and 510 - 2 * s would
      // be zero there.
      if (s == 0) return 0;
      if (s <= 127) return std::max(0, 255 * (d + 2 * s - 255) / (2 * s));
      if (s == 255) return 255;
      return std::min(255, 255 * d / (510 - 2 * s));
    case kBlendLinearLight:
      return clamp255(d + 2 * s - 256);
    case kBlendPinLight:
      return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
  }
  // An unknown mode leaves the destination as it was.
  return d;
}

const BlendTables& blend_tables() {
  // The static initialiser runs once even when threads race to it, and the tables are never freed,
  // so references stay valid until the process ends.
  static const BlendTables* tables = [] {
    auto* t = new BlendTables();
    for (int m = 0; m < kBlendModeCount; ++m) {
      for (int s = 0; s < 256; ++s)
        for (int d = 0; d < 256; ++d) t->f[m][s * 256 + d] = uint8_t(blend_formula(m, d, s));
      std::fill(t->f[m].begin() + 65536, t->f[m].end(), 0);
    }
    for (int i = 0; i < 257; ++i)
      for (int j = 0; j < 512; ++j) {
        t->lerp[i][j] = int16_t(i * (j - 255) / 256);
        t->scaled_difference[i][j] = int16_t(i * (j - 255) / 255);
      }
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) {
        t->product[a][b] = uint8_t(a * b / 255);
        // The largest entry, 255 * 256 / 1 = 65280, still fits 16 bits.
        t->reciprocal[a][b] = uint16_t(a == 0 ? 0 : b * 256 / a);
      }
    for (int x = 0; x < 512; ++x) t->clamp[x] = uint8_t(std::min(x, 255));
    for (int x = 0; x < 511; ++x) t->positive_difference[x] = uint8_t(std::max(x - 255, 0));
    return t;
  }();
  return *tables;
}

void build_mask_weights(int32_t w[256], int opacity, int progress, int sharpness) {
  const int c = progress, b = sharpness;
  for (int k = 0; k < 256; ++k) {
    // Full sharpness is a hard threshold: progress 64 selects mask bytes from 192 up, progress 0
    // selects none.
    if (b == 256) {
      w[k] = k >= 256 - c ? 256 : 0;
    } else {
      // Lower sharpness gives a ramp over the mask byte k. With c = 128 and b = 128, e is 64 * k -
      // 8064, so k = 126 weighs 1, k = 128 weighs 129 and k = 130 reaches the cap of 256.
      const int e = c * (1 + (b >> 1)) - 128 * b + ((k * b) >> 1);
      w[k] = std::min(e, 255) + 1;
    }
    w[k] = (w[k] * opacity) >> 8;
  }
}

void apply_colour_tone(uint8_t* dst, const uint8_t* src, size_t count, uint32_t tone) {
  uint8_t table[3][256];  // blue, green, red
  for (int ch = 0; ch < 3; ++ch) {
    const int t = int((tone >> (8 * ch)) & 0xff);
    // 128 is neutral; at most one of up and down is nonzero. For v = 100, tone 192 gives 100 + 77
    // = 177 and tone 64 gives 50.
    const int up = t >= 128 ? t - 128 : 0;
    const int down = t <= 128 ? 128 - t : 0;
    for (int v = 0; v < 256; ++v)
      table[ch][v] = uint8_t(v + (((255 - v) * up) >> 7) - ((v * down) >> 7));
  }
  for (size_t i = 0; i < count; ++i, src += 4, dst += 4) {
    dst[0] = table[0][src[0]];
    dst[1] = table[1][src[1]];
    dst[2] = table[2][src[2]];
    dst[3] = src[3];
  }
}

void apply_saturation(uint8_t* dst, const uint8_t* src, size_t count, int h) {
  for (size_t i = 0; i < count; ++i, src += 4, dst += 4) {
    int c[3] = {src[0], src[1], src[2]};
    const int g = (c[0] + c[1] + c[2]) / 3;
    if (h < 128) {
      for (int& v : c) v = v + (((g - v) * (128 - h)) >> 7);
    } else if (h > 128) {
      // All channels share one amount, lowered until none leaves 0..255, which keeps their
      // proportions around the grey. For 200, 100, 60 at h = 255 the grey is 120 and 200 would
      // reach 279, so the amount drops from 127 to 88 and the result is 255, 86, 18.
      int amount = h - 128;
      for (int v : c) {
        if (v == g) continue;
        const int r = v + (((v - g) * (h - 128)) >> 7);
        if (r > 255) amount = std::min(amount, ((255 - v) * 128) / (v - g));
        if (r < 0) amount = std::min(amount, (v * -128) / (v - g));
      }
      for (int& v : c) v = v + (((v - g) * amount) >> 7);
    }
    dst[0] = uint8_t(std::clamp(c[0], 0, 255));
    dst[1] = uint8_t(std::clamp(c[1], 0, 255));
    dst[2] = uint8_t(std::clamp(c[2], 0, 255));
    dst[3] = src[3];
  }
}

}  // namespace kestro::graphics

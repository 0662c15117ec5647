#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "graphics/blend_modes.h"
#include "graphics/blend_tables.h"
#include "graphics/row_kernels.h"

namespace kestro::graphics {
namespace {

// F(d, s) worked out by hand from each mode's formula, several cases per mode at the edges of
// its branches: d or s at 0, 127, 128, 254 and 255, divisions that truncate, results that clamp.
struct Known {
  int mode, d, s, f;
};
constexpr Known kKnown[] = {
    {kBlendNormal, 0, 0, 0},
    {kBlendNormal, 200, 0, 0},
    {kBlendNormal, 0, 255, 255},
    {kBlendNormal, 255, 128, 128},

    {kBlendAdd, 0, 0, 0},
    {kBlendAdd, 100, 27, 127},
    {kBlendAdd, 127, 128, 255},
    {kBlendAdd, 128, 128, 255},  // 256 clamps
    {kBlendAdd, 0, 255, 255},

    {kBlendSourceMinusDestination, 0, 255, 255},
    {kBlendSourceMinusDestination, 100, 50, 0},
    {kBlendSourceMinusDestination, 50, 100, 50},
    {kBlendSourceMinusDestination, 128, 127, 0},
    {kBlendSourceMinusDestination, 127, 128, 1},
    {kBlendSourceMinusDestination, 255, 255, 0},

    {kBlendMultiply, 0, 255, 0},
    {kBlendMultiply, 254, 1, 0},
    {kBlendMultiply, 255, 1, 1},
    {kBlendMultiply, 128, 128, 64},   // 16384 / 255 = 64.25
    {kBlendMultiply, 127, 254, 126},  // 32258 / 255 = 126.5
    {kBlendMultiply, 255, 255, 255},

    {kBlendSourceDividedByDestination, 0, 0, 0},
    {kBlendSourceDividedByDestination, 0, 1, 255},
    {kBlendSourceDividedByDestination, 0, 255, 255},
    {kBlendSourceDividedByDestination, 128, 127, 253},  // 32385 / 128 = 253.0
    {kBlendSourceDividedByDestination, 128, 129, 255},  // 256.9 clamps
    {kBlendSourceDividedByDestination, 254, 127, 127},  // 127.5
    {kBlendSourceDividedByDestination, 255, 128, 128},

    {kBlendScreen, 0, 0, 0},
    {kBlendScreen, 0, 200, 200},
    {kBlendScreen, 1, 1, 2},
    {kBlendScreen, 128, 128, 192},
    {kBlendScreen, 100, 100, 161},  // 200 - 39
    {kBlendScreen, 127, 254, 255},  // 381 - 126
    {kBlendScreen, 255, 255, 255},

    {kBlendLighten, 0, 255, 255},
    {kBlendLighten, 255, 0, 255},
    {kBlendLighten, 127, 128, 128},
    {kBlendLighten, 128, 127, 128},
    {kBlendLighten, 5, 5, 5},

    {kBlendDarken, 0, 255, 0},
    {kBlendDarken, 255, 0, 0},
    {kBlendDarken, 127, 128, 127},
    {kBlendDarken, 128, 127, 127},
    {kBlendDarken, 254, 255, 254},

    {kBlendDifference, 0, 255, 255},
    {kBlendDifference, 255, 0, 255},
    {kBlendDifference, 127, 128, 1},
    {kBlendDifference, 128, 127, 1},
    {kBlendDifference, 200, 200, 0},
    {kBlendDifference, 100, 30, 70},

    {kBlendExclusion, 0, 0, 0},
    {kBlendExclusion, 0, 255, 255},
    {kBlendExclusion, 1, 1, 2},
    {kBlendExclusion, 127, 128, 129},  // 255 - 2 * 63: the product is divided before doubling
    {kBlendExclusion, 128, 128, 128},
    {kBlendExclusion, 255, 1, 254},
    {kBlendExclusion, 255, 255, 0},

    {kBlendOverlay, 0, 255, 0},
    {kBlendOverlay, 127, 128, 127},  // 32512 / 255 = 127.5
    {kBlendOverlay, 127, 255, 254},
    {kBlendOverlay, 128, 0, 0},      // 0 + (-1) clamps
    {kBlendOverlay, 128, 100, 100},  // -155 / 255 truncates to 0, not -1
    {kBlendOverlay, 129, 0, 1},
    {kBlendOverlay, 200, 50, 164},  // 50 + 29315 / 255
    {kBlendOverlay, 255, 0, 253},
    {kBlendOverlay, 255, 255, 255},

    {kBlendColourDodge, 0, 255, 0},
    {kBlendColourDodge, 1, 254, 128},
    {kBlendColourDodge, 1, 255, 255},  // 256 / 1 clamps
    {kBlendColourDodge, 100, 0, 100},
    {kBlendColourDodge, 100, 50, 124},  // 25600 / 206 = 124.3
    {kBlendColourDodge, 127, 128, 254},
    {kBlendColourDodge, 128, 128, 255},
    {kBlendColourDodge, 255, 0, 255},

    {kBlendColourBurn, 0, 254, 0},  // 255 - 256 clamps
    {kBlendColourBurn, 0, 255, 0},
    {kBlendColourBurn, 127, 128, 1},  // 32768 / 129 = 254.0
    {kBlendColourBurn, 128, 255, 128},
    {kBlendColourBurn, 200, 100, 116},  // 14080 / 101 = 139.4
    {kBlendColourBurn, 200, 127, 145},
    {kBlendColourBurn, 254, 0, 0},
    {kBlendColourBurn, 254, 254, 254},
    {kBlendColourBurn, 255, 0, 255},

    {kBlendLinearBurn, 0, 255, 0},
    {kBlendLinearBurn, 127, 128, 0},
    {kBlendLinearBurn, 128, 128, 1},
    {kBlendLinearBurn, 200, 100, 45},
    {kBlendLinearBurn, 254, 254, 253},
    {kBlendLinearBurn, 255, 255, 255},

    // Hard light is overlay with d and s swapped.
    {kBlendHardLight, 255, 0, 0},
    {kBlendHardLight, 128, 127, 127},
    {kBlendHardLight, 255, 127, 254},
    {kBlendHardLight, 0, 128, 0},
    {kBlendHardLight, 100, 128, 100},
    {kBlendHardLight, 0, 129, 1},
    {kBlendHardLight, 50, 200, 164},
    {kBlendHardLight, 0, 255, 253},
    {kBlendHardLight, 255, 255, 255},

    // k1 = trunc(16384 - sqrt(256 - d)), k2 = trunc(16384 - (768 - 8d) * sqrt(256 - d)): d 0 has
    // k1 16368 and k2 4096, d 32 has k1 16369 and k2 8721, d 100 16371, d 128 16372, d 255 16383.
    {kBlendSoftLight, 0, 0, 0},  // 0 - 64 clamps
    {kBlendSoftLight, 0, 127, 0},
    {kBlendSoftLight, 0, 128, 0},
    {kBlendSoftLight, 0, 255, 15},  // k2: 520192 >> 15
    {kBlendSoftLight, 32, 0, 0},
    {kBlendSoftLight, 32, 127, 31},  // -16369 >> 15 is -1
    {kBlendSoftLight, 32, 129, 32},
    {kBlendSoftLight, 32, 255, 65},    // k2 >> 15: 32 + 33
    {kBlendSoftLight, 33, 255, 64},    // k1 >> 16: 33 + 31
    {kBlendSoftLight, 100, 50, 61},    // -1276938 >> 15 rounds down to -39
    {kBlendSoftLight, 100, 200, 117},  // 1178712 >> 16 = 17
    {kBlendSoftLight, 128, 0, 64},
    {kBlendSoftLight, 128, 127, 127},
    {kBlendSoftLight, 128, 255, 159},
    {kBlendSoftLight, 255, 0, 191},
    {kBlendSoftLight, 255, 255, 255},  // 286 clamps

    {kBlendVividLight, 0, 1, 0},  // -32257 clamps
    {kBlendVividLight, 255, 0, 0},
    {kBlendVividLight, 255, 1, 255},
    {kBlendVividLight, 50, 100, 0},
    {kBlendVividLight, 100, 100, 57},   // 11475 / 200 = 57.4
    {kBlendVividLight, 200, 100, 184},  // 36975 / 200 = 184.9
    {kBlendVividLight, 0, 127, 0},
    {kBlendVividLight, 128, 127, 127},  // 32385 / 254 = 127.5
    {kBlendVividLight, 127, 128, 127},
    {kBlendVividLight, 128, 128, 128},
    {kBlendVividLight, 1, 254, 127},
    {kBlendVividLight, 3, 254, 255},
    {kBlendVividLight, 0, 255, 255},

    {kBlendLinearLight, 255, 0, 0},
    {kBlendLinearLight, 0, 128, 0},
    {kBlendLinearLight, 1, 128, 1},
    {kBlendLinearLight, 128, 127, 126},
    {kBlendLinearLight, 0, 255, 254},
    {kBlendLinearLight, 1, 255, 255},
    {kBlendLinearLight, 100, 200, 244},
    {kBlendLinearLight, 255, 255, 255},

    {kBlendPinLight, 255, 0, 0},
    {kBlendPinLight, 255, 127, 254},
    {kBlendPinLight, 100, 127, 100},
    {kBlendPinLight, 200, 60, 120},
    {kBlendPinLight, 0, 128, 1},
    {kBlendPinLight, 255, 128, 255},
    {kBlendPinLight, 100, 200, 145},
    {kBlendPinLight, 200, 200, 200},
    {kBlendPinLight, 0, 255, 255},
};

TEST(BlendModes, KnownValuesOfEveryMode) {
  const BlendTables& t = blend_tables();
  for (const Known& c : kKnown) {
    EXPECT_EQ(blend_formula(c.mode, c.d, c.s), c.f)
        << "mode " << c.mode << " d " << c.d << " s " << c.s;
    EXPECT_EQ(t.f[size_t(c.mode)][size_t(c.s * 256 + c.d)], c.f)
        << "table of mode " << c.mode << " d " << c.d << " s " << c.s;
  }
  // The extremes the modes are known for.
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(blend_formula(kBlendSourceDividedByDestination, 0, v), v ? 255 : 0);
    EXPECT_EQ(blend_formula(kBlendVividLight, v, 0), 0);
    EXPECT_EQ(blend_formula(kBlendVividLight, v, 255), 255);
  }
}

// Every vector kernel set this processor runs.
std::vector<KernelLevel> vector_levels() {
  std::vector<KernelLevel> levels = {KernelLevel::sse2};
  for (KernelLevel level : {KernelLevel::avx2, KernelLevel::avx512})
    if (int(level) <= int(detect_kernel_level())) levels.push_back(level);
  return levels;
}

// The plain rows at opacity 256 give F itself on every kernel set, alpha byte included. The row
// holds one case in every byte and fills whole vector steps. Multiply and screen are left out:
// their full-opacity rows use the (d * (s + 1)) >> 8 variant (see OpacityAndAlphaEdgeCases).
TEST(BlendModes, EveryKernelSetGivesTheKnownValues) {
  std::vector<KernelLevel> levels = vector_levels();
  levels.insert(levels.begin(), KernelLevel::scalar);
  for (KernelLevel level : levels) {
    const RowKernels& k = row_kernels(level);
    for (const Known& c : kKnown) {
      if (c.mode == kBlendMultiply || c.mode == kBlendScreen) continue;
      std::vector<uint8_t> d(64, uint8_t(c.d));
      const std::vector<uint8_t> s(64, uint8_t(c.s));
      k.plain[c.mode * 2 + 1](d.data(), s.data(), 256, d.size());
      EXPECT_EQ(d, std::vector<uint8_t>(64, uint8_t(c.f)))
          << k.name << " mode " << c.mode << " d " << c.d << " s " << c.s;
    }
  }
}

// Runs one row through an entry of a kernel set.
struct Row {
  int kind;  // 0 plain, 1 alpha, 2 plain with mask, 3 alpha with mask
  int entry;
  int opacity;
  int progress = 256;
  int sharpness = 0;
};
void run(const RowKernels& k, const Row& r, uint8_t* d, const uint8_t* s, const uint8_t* m,
         size_t bytes) {
  MaskWeights mw;
  build_mask_weights(mw, r.opacity, r.progress, r.sharpness);
  const MaskWeights* w = &mw;
  switch (r.kind) {
    case 0:
      k.plain[r.entry](d, s, r.opacity, bytes);
      break;
    case 1:
      k.alpha[r.entry](d, s, r.opacity, bytes);
      break;
    case 2:
      k.plain_mask[r.entry](d, s, m, w, bytes);
      break;
    case 3:
      k.alpha_mask[r.entry](d, s, m, w, bytes);
      break;
  }
}
std::vector<uint8_t> one_pixel(const RowKernels& k, const Row& r, std::array<uint8_t, 4> d,
                               std::array<uint8_t, 4> s, std::array<uint8_t, 4> m = {}) {
  run(k, r, d.data(), s.data(), m.data(), 4);
  return {d.begin(), d.end()};
}

TEST(BlendModes, OpacityAndAlphaEdgeCases) {
  const RowKernels& k = row_kernels(KernelLevel::scalar);
  using V = std::vector<uint8_t>;
  // Opacity 256 takes the odd entry; 255 the even one, which cannot reach the source.
  EXPECT_EQ(one_pixel(k, {0, kBlendLighten * 2 + 1, 256}, {0, 0, 0, 0}, {255, 255, 255, 255}),
            V({255, 255, 255, 255}));
  EXPECT_EQ(one_pixel(k, {0, kBlendLighten * 2, 255}, {0, 0, 0, 0}, {255, 255, 255, 255}),
            V({254, 254, 254, 254}));
  // Alpha 0 with a general mode: t = 1, so a destination above F moves down by one; the alpha
  // byte is never written.
  EXPECT_EQ(one_pixel(k, {1, kBlendDarken * 2 + 1, 256}, {200, 10, 100, 77}, {100, 50, 100, 0}),
            V({199, 10, 100, 77}));
  // Mode 0 with alpha leaves an alpha-0 pixel as it is and copies an opaque one, all four bytes.
  EXPECT_EQ(one_pixel(k, {1, kBlendNormal * 2 + 1, 256}, {200, 10, 100, 77}, {100, 50, 100, 0}),
            V({200, 10, 100, 77}));
  EXPECT_EQ(one_pixel(k, {1, kBlendNormal * 2 + 1, 256}, {200, 10, 100, 77}, {1, 2, 3, 255}),
            V({1, 2, 3, 255}));
  // Multiply and screen at opacity 256 take s * d / 255 as (d * (s + 1)) >> 8: 100, not 99.
  EXPECT_EQ(one_pixel(k, {0, kBlendMultiply * 2 + 1, 256}, {200, 200, 0, 255}, {127, 127, 0, 0}),
            V({100, 100, 0, 0}));
  EXPECT_EQ(one_pixel(k, {0, kBlendScreen * 2 + 1, 256}, {200, 200, 0, 255}, {127, 127, 0, 0}),
            V({227, 227, 0, 255}));
  // Mode 0 plain at opacity 128 rounds the average up.
  EXPECT_EQ(one_pixel(k, {0, kBlendNormal * 2, 128}, {0, 1, 2, 3}, {1, 2, 2, 6}), V({1, 2, 2, 5}));
  // Mode 8 below opacity 256 truncates toward zero: 200 -> F 100 at 1/256 stays 200.
  EXPECT_EQ(one_pixel(k, {0, kBlendDifference * 2, 1}, {200, 0, 0, 0}, {100, 0, 0, 0}),
            V({200, 0, 0, 0}));
  // A mask weight of 1 or less changes nothing: progress 0 gives weights <= 1 everywhere.
  EXPECT_EQ(one_pixel(k, {2, kBlendMultiply * 2, 256, 0, 0}, {9, 9, 9, 9}, {200, 200, 200, 200},
                      {255, 0, 0, 0}),
            V({9, 9, 9, 9}));
}

TEST(BlendModes, MaskWeights) {
  int32_t w[256];
  build_mask_weights(w, 256, 256, 0);  // progress 256, sharpness 0: everything shows
  EXPECT_TRUE(std::all_of(w, w + 256, [](int v) { return v == 256; }));
  build_mask_weights(w, 128, 256, 0);
  EXPECT_TRUE(std::all_of(w, w + 256, [](int v) { return v == 128; }));
  build_mask_weights(w, 256, 0, 0);  // progress 0: nothing shows
  EXPECT_TRUE(std::all_of(w, w + 256, [](int v) { return v <= 1; }));
  build_mask_weights(w, 256, 100, 256);  // hard edge at 256 - progress
  EXPECT_EQ(w[155], 0);
  EXPECT_EQ(w[156], 256);
  build_mask_weights(w, 256, 128, 100);  // the ramp: e = 128 * 51 - 12800 + k * 50
  EXPECT_EQ(w[0], -6271);
  EXPECT_EQ(w[128], std::min(-6272 + 6400, 255) + 1);
}

TEST(BlendModes, ToneAndSaturation) {
  std::vector<uint8_t> img(256 * 4), out(256 * 4);
  for (int i = 0; i < 256; ++i)
    img[i * 4] = img[i * 4 + 1] = img[i * 4 + 2] = uint8_t(i), img[i * 4 + 3] = uint8_t(255 - i);
  apply_colour_tone(out.data(), img.data(), 256, 0x808080);
  EXPECT_EQ(out, img);
  // 0xff lifts almost to white, 0x00 takes to black; each component acts on its own channel.
  apply_colour_tone(out.data(), img.data(), 256, 0xff8000);
  EXPECT_EQ(out[4 * 0 + 2], 0 + ((255 * 127) >> 7));  // red of black lifted
  EXPECT_EQ(out[4 * 200 + 1], 200);                   // green neutral
  EXPECT_EQ(out[4 * 200 + 0], 0);                     // blue to black
  EXPECT_EQ(out[4 * 200 + 3], img[4 * 200 + 3]);
  // Pure red keeps its colour at saturation 256 (the red channel limits the amount to 0).
  uint8_t red[4] = {0, 0, 255, 9}, r2[4];
  apply_saturation(r2, red, 1, 256);
  EXPECT_EQ(std::vector<uint8_t>(r2, r2 + 4), std::vector<uint8_t>(red, red + 4));
  uint8_t px[4] = {30, 60, 90, 1}, grey[4];
  apply_saturation(grey, px, 1, 0);
  EXPECT_EQ(std::vector<int>(grey, grey + 4), std::vector<int>({60, 60, 60, 1}));
  apply_saturation(grey, px, 1, 192);  // more colour, hue kept: (c - 60) * 64 >> 7
  EXPECT_EQ(std::vector<int>(grey, grey + 3), std::vector<int>({15, 60, 105}));
}

// Every vector kernel set gives the scalar reference's bytes for every entry, on random rows
// with odd widths and unaligned starts, the alpha values at the rounding edges, the opacity
// edges and mask progress and sharpness edges.
TEST(BlendModes, VectorKernelsMatchTheScalarReference) {
  const RowKernels& ref = row_kernels(KernelLevel::scalar);
  std::mt19937 rng(7);
  const uint8_t alphas[] = {0, 1, 127, 128, 254, 255};
  for (KernelLevel level : vector_levels()) {
    const RowKernels& k = row_kernels(level);
    for (int entry = 0; entry < 38; ++entry) {
      const bool full = entry & 1;
      for (int kind = 0; kind < 4; ++kind) {
        for (int opacity : {0, 1, 128, 255, 256}) {
          if (full != (opacity == 256)) continue;
          for (int progress : {0, 128, 256}) {
            for (int sharpness : {0, 100, 256}) {
              if (kind < 2 && (progress != 256 || sharpness != 0)) continue;
              for (int width : {1, 3, 8, 13, 37}) {
                const int offset = int(rng() % 4) + 1;
                std::vector<uint8_t> d(width * 4 + 8), s(width * 4 + 8), m(width * 4 + 8);
                for (auto* v : {&d, &s, &m})
                  for (auto& b : *v) b = uint8_t(rng());
                // Runs of one alpha value, so whole vector steps see uniform alpha too.
                for (int p = 0; p < width; ++p)
                  if ((p / 4) % 2 == 0) s[offset + p * 4 + 3] = alphas[(p / 8) % 6];
                auto expect = d;
                const Row row{kind, entry, opacity, progress, sharpness};
                run(ref, row, expect.data() + offset, s.data() + 1, m.data() + 3, width * 4);
                run(k, row, d.data() + offset, s.data() + 1, m.data() + 3, width * 4);
                ASSERT_EQ(d, expect)
                    << k.name << " mode " << entry / 2 << " kind " << kind << " opacity " << opacity
                    << " progress " << progress << " sharpness " << sharpness << " width " << width;
              }
            }
          }
        }
      }
    }
  }
}

// The vector kernels compute the mask weights in lanes: check them for every mask byte over a
// grid of progress, sharpness and opacity (d = 0, s = 255 turns each weight into its own byte).
TEST(BlendModes, VectorMaskWeightsMatchTheTable) {
  std::vector<uint8_t> src(256 * 4, 255), mask(256 * 4);
  for (int k = 0; k < 256; ++k) mask[k * 4] = uint8_t(k);
  const RowKernels& ref = row_kernels(KernelLevel::scalar);
  for (KernelLevel level : vector_levels()) {
    const RowKernels& kern = row_kernels(level);
    for (int o : {1, 2, 128, 255, 256})
      for (int c = 0; c <= 256; c += 3)
        for (int b = 0; b <= 256; b += (b == 255 ? 1 : 3)) {
          MaskWeights w;
          build_mask_weights(w, o, c, b);
          std::vector<uint8_t> a(256 * 4), v(256 * 4);
          ref.plain_mask[2](a.data(), src.data(), mask.data(), &w, a.size());
          kern.plain_mask[2](v.data(), src.data(), mask.data(), &w, v.size());
          ASSERT_EQ(a, v) << kern.name << " o " << o << " c " << c << " b " << b;
        }
  }
}

// The vector modes computed in float or 16-bit lanes, over all 65 536 pairs.
TEST(BlendModes, VectorKernelsCoverEveryByteCombination) {
  std::vector<uint8_t> d(65536 * 4), s(65536 * 4);
  for (int i = 0; i < 65536; ++i)
    for (int c = 0; c < 4; ++c) d[i * 4 + c] = uint8_t(i & 255), s[i * 4 + c] = uint8_t(i >> 8);
  const RowKernels& ref = row_kernels(KernelLevel::scalar);
  for (KernelLevel level : vector_levels()) {
    const RowKernels& k = row_kernels(level);
    for (int entry = 0; entry < 38; ++entry) {
      const int opacity = (entry & 1) ? 256 : 200;
      auto a = d, b = d;
      ref.plain[entry](a.data(), s.data(), opacity, a.size());
      k.plain[entry](b.data(), s.data(), opacity, b.size());
      ASSERT_EQ(a, b) << k.name << " mode " << entry / 2 << " opacity " << opacity;
    }
  }
}

}  // namespace
}  // namespace kestro::graphics

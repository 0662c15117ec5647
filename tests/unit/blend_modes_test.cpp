#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "graphics/blend_tables.h"
#include "graphics/row_kernels.h"

namespace kestro::graphics {
namespace {

int clamp(int v) {
  return std::clamp(v, 0, 255);
}
int trunc_div(int a, int b) {
  return int(std::trunc(double(a) / b));
}

// The blend modes restated from their definitions, independently of the engine's code.
const std::function<int(int, int)> kModes[kBlendModeCount] = {
    [](int, int s) { return s; },
    [](int d, int s) { return std::min(255, d + s); },
    [](int d, int s) { return std::max(0, s - d); },
    [](int d, int s) { return s * d / 255; },
    [](int d, int s) { return d == 0 ? (s == 0 ? 0 : 255) : std::min(255, s * 255 / d); },
    [](int d, int s) { return s + d - s * d / 255; },
    [](int d, int s) { return std::max(d, s); },
    [](int d, int s) { return std::min(d, s); },
    [](int d, int s) { return std::abs(s - d); },
    [](int d, int s) { return s + d - 2 * (s * d / 255); },
    [](int d, int s) {
      return d < 128 ? 2 * d * s / 255 : clamp(s + trunc_div((255 - s) * (2 * d - 257), 255));
    },
    [](int d, int s) { return std::min(255, d * 256 / (256 - s)); },
    [](int d, int s) { return std::max(0, 255 - (255 - d) * 256 / (s + 1)); },
    [](int d, int s) { return std::max(0, s + d - 255); },
    [](int d, int s) {
      return s < 128 ? 2 * d * s / 255 : clamp(d + trunc_div((255 - d) * (2 * s - 257), 255));
    },
    [](int d, int s) {
      const int k1 = int(16384.0 - std::sqrt(256.0 - d));
      const int k2 = int(16384.0 - (768 - 8 * d) * std::sqrt(256.0 - d));
      if (s < 128) return clamp(d + int(std::floor((s - 128) * k1 / 32768.0)));
      if (d <= 32) return clamp(d + int(std::floor((s - 128) * k2 / 32768.0)));
      return clamp(d + int(std::floor((s - 128) * k1 / 65536.0)));
    },
    [](int d, int s) {
      if (s == 0) return 0;
      if (s <= 127) return std::max(0, trunc_div(255 * (d + 2 * s - 255), 2 * s));
      if (s == 255) return 255;
      return std::min(255, 255 * d / (510 - 2 * s));
    },
    [](int d, int s) { return clamp(d + 2 * s - 256); },
    [](int d, int s) { return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255); },
};

TEST(BlendModes, EveryPairOfEveryModeFollowsItsFormula) {
  const BlendTables& t = blend_tables();
  for (int m = 0; m < kBlendModeCount; ++m)
    for (int s = 0; s < 256; ++s)
      for (int d = 0; d < 256; ++d)
        ASSERT_EQ(t.f[m][s * 256 + d], kModes[m](d, s)) << "mode " << m << " d " << d << " s " << s;
  // The extremes the modes are known for.
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(blend_formula(4, 0, v), v ? 255 : 0);
    EXPECT_EQ(blend_formula(16, v, 0), 0);
    EXPECT_EQ(blend_formula(16, v, 255), 255);
  }
}

// Every vector kernel set this processor runs.
std::vector<KernelLevel> vector_levels() {
  std::vector<KernelLevel> levels = {KernelLevel::sse2};
  for (KernelLevel level : {KernelLevel::avx2, KernelLevel::avx512})
    if (int(level) <= int(detect_kernel_level())) levels.push_back(level);
  return levels;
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
  EXPECT_EQ(one_pixel(k, {0, 6 * 2 + 1, 256}, {0, 0, 0, 0}, {255, 255, 255, 255}),
            V({255, 255, 255, 255}));
  EXPECT_EQ(one_pixel(k, {0, 6 * 2, 255}, {0, 0, 0, 0}, {255, 255, 255, 255}),
            V({254, 254, 254, 254}));
  // Alpha 0 with a general mode: t = 1, so a destination above F moves down by one; the alpha
  // byte is never written.
  EXPECT_EQ(one_pixel(k, {1, 7 * 2 + 1, 256}, {200, 10, 100, 77}, {100, 50, 100, 0}),
            V({199, 10, 100, 77}));
  // Mode 0 with alpha leaves an alpha-0 pixel as it is and copies an opaque one, all four bytes.
  EXPECT_EQ(one_pixel(k, {1, 1, 256}, {200, 10, 100, 77}, {100, 50, 100, 0}),
            V({200, 10, 100, 77}));
  EXPECT_EQ(one_pixel(k, {1, 1, 256}, {200, 10, 100, 77}, {1, 2, 3, 255}), V({1, 2, 3, 255}));
  // Mode 0 plain at opacity 128 rounds the average up.
  EXPECT_EQ(one_pixel(k, {0, 0, 128}, {0, 1, 2, 3}, {1, 2, 2, 6}), V({1, 2, 2, 5}));
  // Mode 8 below opacity 256 truncates toward zero: 200 -> F 100 at 1/256 stays 200.
  EXPECT_EQ(one_pixel(k, {0, 8 * 2, 1}, {200, 0, 0, 0}, {100, 0, 0, 0}), V({200, 0, 0, 0}));
  // A mask weight of 1 or less changes nothing: progress 0 gives weights <= 1 everywhere.
  EXPECT_EQ(one_pixel(k, {2, 3 * 2, 256, 0, 0}, {9, 9, 9, 9}, {200, 200, 200, 200}, {255, 0, 0, 0}),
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

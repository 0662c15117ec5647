// The effect rows of every kernel level this processor runs against the scalar rows, and the
// filters and resize methods through them (on one thread and in bands on the pixel-work threads)
// against the plain per-pixel code: the same bytes everywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graphics/effect_kernels.h"
#include "graphics/pixel_filters.h"
#include "graphics/pixel_workers.h"
#include "graphics/resize.h"
#include "graphics/row_kernels.h"

namespace kestro::graphics {
namespace {

// Keeps the levels up to the one detected, which relies on the enum values rising from sse2 to
// avx512. On a processor with none of them the list is empty, and loops over it then compare
// nothing.
std::vector<KernelLevel> vector_levels() {
  std::vector<KernelLevel> levels;
  for (KernelLevel level : {KernelLevel::sse2, KernelLevel::avx2, KernelLevel::avx512})
    if (int(level) <= int(detect_kernel_level())) levels.push_back(level);
  return levels;
}

// The generator is fixed by the C++ standard, so a seed gives the same bytes on every platform and
// a failure can be repeated.
std::vector<uint8_t> noise(size_t bytes, uint32_t seed) {
  std::minstd_rand random(seed);
  std::vector<uint8_t> v(bytes);
  for (uint8_t& b : v) b = uint8_t(random());
  return v;
}

// Extremes next to noise: runs of 0 and 255 reach the clamps and the saturation limits.
std::vector<uint8_t> pixels_with_extremes(size_t count, uint32_t seed) {
  std::vector<uint8_t> v = noise(count * 4, seed);
  // i counts bytes, so i / 4 is the pixel. Every seventh pixel gets one value in all four bytes,
  // alternating: pixel 0 becomes 0, pixel 7 becomes 255, pixel 14 becomes 0 again.
  for (size_t i = 0; i < count * 4; ++i)
    if ((i / 4) % 7 == 0) v[i] = (i / 28) % 2 ? 255 : 0;
  // Starts at pixel 2 and steps 13 pixels; the third byte is copied into the first two and the
  // fourth keeps its value. A count of 1 gets no grey pixel.
  for (size_t i = 8; i + 4 <= v.size(); i += 52) v[i] = v[i + 1] = v[i + 2];  // grey pixels
  return v;
}

TEST(EffectKernels, ColourRowsOfEveryLevelMatchTheScalarRows) {
  const EffectKernels& scalar = *row_kernels(KernelLevel::scalar).effects;
  const std::vector<int64_t> values[kColourFilterCount] = {
      {0, 1, 127, 128, 129, 200, 255, 256},  // saturation
      {0, 0x80ff00, 0x123456, 0xffffff},     // tone
      {0},                                   // sepia
      {0, 1, 128, 200, 256},                 // brightness
      {0, 1, 85, 255, 256},                  // threshold
      {0},                                   // negative
  };
  for (KernelLevel level : vector_levels())
    for (int f = 0; f < kColourFilterCount; ++f)
      for (int64_t value : values[f])
        for (size_t count : {size_t(1), size_t(7), size_t(37), size_t(300)}) {
          // The rows work in place, so the second copy is taken before the scalar row changes the
          // first. A 64-byte register holds 16 pixels: counts of 1 and 7 do not fill one, and 37
          // fills two and leaves 5.
          std::vector<uint8_t> want = pixels_with_extremes(count, uint32_t(count + f));
          std::vector<uint8_t> got = want;
          scalar.colour[f](want.data(), count, value);
          row_kernels(level).effects->colour[f](got.data(), count, value);
          EXPECT_EQ(got, want) << kernel_level_name(level) << " filter " << f << " value " << value
                               << " count " << count;
        }
}

TEST(EffectKernels, SumAndResizeRowsOfEveryLevelMatchTheScalarRows) {
  const EffectKernels& s = *row_kernels(KernelLevel::scalar).effects;
  const std::vector<uint8_t> src = noise(4096, 7);
  std::minstd_rand random(11);
  const size_t n = 53;  // pixels: several vector steps and an odd tail
  std::vector<uint32_t> offsets, weights;
  std::vector<int32_t> cubic_offsets, kx;
  for (size_t i = 0; i < n; ++i) {
    // Byte offsets of whole pixels, at most 499 * 4 = 1996, which stays inside the 4096 source
    // bytes.
    offsets.push_back(uint32_t(random() % 500) * 4);
    // Each entry packs two weights that add up to 256: 256 - f in the low half and f in the high
    // half. For f = 64 that is 192 | 64 << 16 = 4194496. The first two pixels pin the ends, f = 0
    // and f = 256, which random draws could miss.
    const uint32_t f = i == 0 ? 0 : (i == 1 ? 256 : random() % 257);
    weights.push_back((256 - f) | f << 16);
    cubic_offsets.push_back(int32_t(random() % 400) * 4);
    for (int t = 0; t < 4; ++t) kx.push_back(int32_t(random() % 300) - 40);
  }
  kx[0] = kx[1] = kx[2] = kx[3] = 0;  // a zero weight sum divides by 1
  const int32_t ky[4] = {-38, 200, 256, -10};
  std::vector<int32_t> lanczos_weights;
  std::vector<int32_t> divisors;
  for (size_t i = 0; i < n * 5; ++i) lanczos_weights.push_back(int32_t(random() % 120000) - 20000);
  for (size_t i = 0; i < n; ++i) divisors.push_back(int32_t(random() % 300000) + 1);

  using Row = std::function<void(const EffectKernels&, uint8_t*)>;
  // Each entry drives its kernels with fixed inputs and writes to d, so it can run at two levels.
  // It may fill at most 40 blocks of n * 4 bytes, the size of the buffers below.
  const std::vector<std::pair<std::string, Row>> rows = {
      {"accumulate+divide",
       [&](const EffectKernels& k, uint8_t* d) {
         for (int32_t divisor : {1, 3, 17, 513, 70000}) {
           std::vector<int32_t> sum(n * 4), minus(n * 4);
           k.accumulate(sum.data(), src.data(), divisor, n * 4);
           k.accumulate(sum.data(), src.data() + 5, -1, n * 4);
           k.accumulate(sum.data(), src.data() + 9, 1, n * 4);
           k.accumulate(minus.data(), src.data() + 5, -1, n * 4);
           // Each pass writes two blocks of n * 4, so five divisors and two settings take 20 of
           // the 40 blocks. The second call stops 3 bytes early to end inside a pixel.
           for (bool keep : {false, true}) {
             k.divide(d, sum.data(), minus.data(), divisor + 1, n * 4, keep);
             k.divide(d + n * 4, sum.data(), nullptr, divisor + 1, n * 4 - 3, keep);
             d += n * 8;
           }
         }
       }},
      {"bilinear columns",
       [&](const EffectKernels& k, uint8_t* d) {
         k.bilinear_columns(d, src.data(), offsets.data(), weights.data(), n);
       }},
      {"lerp rows",
       [&](const EffectKernels& k, uint8_t* d) {
         for (int fy : {0, 1, 128, 255, 256}) {
           k.lerp_rows(d, src.data(), src.data() + 1000, fy, n * 4 - 1);
           d += n * 4;
         }
       }},
      {"average4",
       [&](const EffectKernels& k, uint8_t* d) {
         k.average4(d, src.data(), src.data() + 300, src.data() + 601, src.data() + 999, n * 4 - 2);
       }},
      {"gather",
       [&](const EffectKernels& k, uint8_t* d) { k.gather(d, src.data(), offsets.data(), n); }},
      {"bicubic",
       [&](const EffectKernels& k, uint8_t* d) {
         k.bicubic(d, src.data() + 8, 400, cubic_offsets.data(), kx.data(), ky, n);
       }},
      {"lanczos",
       [&](const EffectKernels& k, uint8_t* d) {
         k.lanczos_row(d, src.data(), offsets.data(), lanczos_weights.data(), 5, divisors.data(),
                       n / 5);
         std::vector<int32_t> sum(n * 4);
         // The weights are 90000, 30000 and -30000, so a sum can be negative or, with a small
         // divisor, far above 255.
         for (int t = 0; t < 3; ++t)
           k.accumulate(sum.data(), src.data() + t * 7, 90000 - t * 60000, n * 4);
         // d moves on before each store, so the pixels written by lanczos_row in the first block
         // are kept and compared too.
         for (int32_t divisor : {1, 7, 65537, 300001}) {
           d += n * 4;
           k.lanczos_store(d, sum.data(), divisor, n);
         }
       }},
  };
  for (KernelLevel level : vector_levels())
    for (const auto& [name, row] : rows) {
      // Both buffers start with the same filler and are compared whole, so a vector row that
      // writes past its count, where the scalar row did not, shows as a difference.
      std::vector<uint8_t> want(n * 4 * 40, 0x5a), got = want;
      row(s, want.data());
      row(*row_kernels(level).effects, got.data());
      EXPECT_EQ(got, want) << kernel_level_name(level) << " " << name;
    }
}

PixelBuffer random_picture(int w, int h, uint32_t seed) {
  PixelBuffer b;
  EXPECT_EQ(b.allocate(w, h), PixelBuffer::Result::ok);
  const std::vector<uint8_t> px = pixels_with_extremes(size_t(w) * size_t(h), seed);
  // One copy for the whole picture counts on rows without padding: a pitch of w * 4.
  std::memcpy(b.data(), px.data(), px.size());
  return b;
}

std::vector<uint8_t> bytes_of(const PixelBuffer& b) {
  return {b.data(), b.data() + b.pitch() * size_t(b.height())};
}

// The ways to run an operation that must agree: each level on one thread, and the best level in
// bands on three threads (a picture above the workers' smallest job).
struct Way {
  std::string name;
  const RowKernels* kernels;
  PixelWorkers* workers;
};
std::vector<Way> ways(PixelWorkers& workers) {
  std::vector<Way> r = {{"scalar", &row_kernels(KernelLevel::scalar), nullptr}};
  for (KernelLevel level : vector_levels())
    r.push_back({kernel_level_name(level), &row_kernels(level), nullptr});
  r.push_back({"threads", &row_kernels(detect_kernel_level()), &workers});
  return r;
}

TEST(EffectKernels, FiltersThroughTheRowsGiveThePlainBytes) {
  PixelWorkers workers;
  workers.start(3);
  const Filter filters[] = {Filter::saturation,
                            Filter::tone,
                            Filter::sepia,
                            Filter::brightness,
                            Filter::threshold,
                            Filter::negative,
                            Filter::weighted_blur,
                            Filter::box_blur_horizontal,
                            Filter::box_blur_vertical,
                            Filter::box_blur,
                            Filter::alpha_glow,
                            Filter::alpha_shadow};
  const PixelBuffer small = random_picture(23, 17, 1), large = random_picture(211, 163, 2);
  // Rect edges are inclusive: 0 to 22 is the full width of 23, and {3, 2, 19, 5} is a part of 17 x
  // 4. Hence the + 1 in the sizes below.
  const struct {
    const PixelBuffer& src;
    Rect r;
  } pictures[] = {{small, {0, 0, 22, 16}}, {small, {3, 2, 19, 5}}, {large, {0, 0, 210, 162}}};
  for (Filter f : filters)
    for (const auto& pic : pictures)
      for (int64_t p : {0, 3, 20, 200})
        for (bool alpha : {false, true}) {
          PixelBuffer want;
          ASSERT_EQ(want.allocate(int(pic.r.x1 - pic.r.x0 + 1), int(pic.r.y1 - pic.r.y0 + 1)),
                    PixelBuffer::Result::ok);
          // Kernels and workers are left out here, so this is the plain result that each way below
          // has to reproduce.
          apply_filter(f, {pic.src, pic.r, p, 0x40c080, alpha}, want);
          for (const Way& run : ways(workers)) {
            PixelBuffer got;
            ASSERT_EQ(got.allocate(want.width(), want.height()), PixelBuffer::Result::ok);
            apply_filter(f, {pic.src, pic.r, p, 0x40c080, alpha, nullptr, run.kernels, run.workers},
                         got);
            EXPECT_EQ(bytes_of(got), bytes_of(want))
                << run.name << " filter " << int(f) << " p " << p << " alpha " << alpha << " "
                << pic.src.width() << " rect " << pic.r.x0;
          }
        }
}

TEST(EffectKernels, ResizesThroughTheRowsGiveThePlainBytes) {
  PixelWorkers workers;
  workers.start(3);
  const PixelBuffer small = random_picture(13, 11, 3), large = random_picture(150, 97, 4);
  // fine is in hundredths of a pixel and names the last pixel, not the one past it: 13 pixels run
  // from 0 to 1200. The third case thus starts 1.5 pixels in and 2.3 down, and the fourth begins 3
  // pixels left of the picture.
  const struct {
    const PixelBuffer& src;
    Rect fine;
    int w, h;
  } cases[] = {
      {small, {0, 0, 1200, 1000}, 29, 17},        // larger
      {small, {0, 0, 1200, 1000}, 5, 4},          // smaller
      {small, {150, 230, 1075, 777}, 19, 23},     // a part with fine edges
      {small, {-300, -200, 1500, 1300}, 21, 19},  // beyond the picture
      {small, {0, 0, 1200, 1000}, 13, 11},        // the same size
      {small, {0, 0, 1200, 1000}, 1, 1},
      {large, {0, 0, 14900, 9600}, 239, 151},  // large enough for the threads
  };
  for (int method : {10, 21, 31, 41, 51})
    for (const auto& c : cases)
      for (bool sharpen : {true, false}) {
        PixelBuffer want;
        ASSERT_EQ(want.allocate(c.w, c.h), PixelBuffer::Result::ok);
        // The target size is given in hundredths too, so a width of 29 is passed as 2900.
        resize_image(method, {c.src, c.fine, c.w * 100, c.h * 100, sharpen}, want);
        for (const Way& run : ways(workers)) {
          PixelBuffer got;
          ASSERT_EQ(got.allocate(c.w, c.h), PixelBuffer::Result::ok);
          resize_image(method,
                       {c.src, c.fine, c.w * 100, c.h * 100, sharpen, run.kernels, run.workers},
                       got);
          EXPECT_EQ(bytes_of(got), bytes_of(want))
              << run.name << " method " << method << " to " << c.w << "x" << c.h << " from "
              << c.fine.x0 << "," << c.fine.y0;
        }
      }
}

}  // namespace
}  // namespace kestro::graphics

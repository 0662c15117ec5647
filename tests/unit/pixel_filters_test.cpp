// The pixel work of the layer-operation command on small pictures whose expected pixels follow
// from the formulas: rectangle filters, fills, layer-onto-layer, resizing and rotation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/fill_operations.h"
#include "graphics/layer_blends.h"
#include "graphics/pixel_filters.h"
#include "graphics/resize.h"
#include "graphics/rotate.h"
#include "graphics/row_kernels.h"

namespace kestro::graphics {
namespace {

using Pixels = std::vector<uint32_t>;  // 0xAARRGGBB, row by row

// Copies row by row through row(y), so nothing here depends on the rows of a buffer lying next to
// each other in memory. `px` must hold at least w * h values.
PixelBuffer image(int w, int h, const Pixels& px) {
  PixelBuffer b;
  EXPECT_EQ(b.allocate(w, h), PixelBuffer::Result::ok);
  for (int y = 0; y < h; ++y) std::memcpy(b.row(y), &px[size_t(y) * size_t(w)], size_t(w) * 4);
  return b;
}

Pixels pixels(const PixelBuffer& b) {
  Pixels px(size_t(b.width()) * size_t(b.height()));
  for (int y = 0; y < b.height(); ++y)
    std::memcpy(&px[size_t(y) * size_t(b.width())], b.row(y), size_t(b.width()) * 4);
  return px;
}

// Runs one filter over the inclusive rectangle `r` and returns a picture of the rectangle's size,
// not the source's. The default rectangle ends before it starts, which makes it empty and stands
// for the whole picture. Corners are inclusive, hence the + 1 in both output sizes: columns 1 to 2
// give a width of 2.
Pixels filtered(Filter f, int w, int h, const Pixels& px, int64_t p, int64_t q = 0,
                bool has_alpha = false, Rect r = {0, 0, -1, -1}) {
  const PixelBuffer src = image(w, h, px);
  if (r.empty()) r = {0, 0, w - 1, h - 1};
  PixelBuffer out;
  EXPECT_EQ(out.allocate(int(r.x1 - r.x0 + 1), int(r.y1 - r.y0 + 1)), PixelBuffer::Result::ok);
  apply_filter(f, {src, r, p, q, has_alpha}, out);
  return pixels(out);
}

// Both arguments must fit in a byte; a larger `v` would spill into the neighbouring channel.
uint32_t grey(uint32_t v, uint32_t a = 0xff) {
  return a << 24 | v << 16 | v << 8 | v;
}

// Some of the expected values worked out: brightness 200 adds 200 - 128 = 72 (0x48) to each colour
// channel, so 0x10 becomes 0x58 while 0xff stays clamped. Threshold 100 compares the channel sum
// with 300, so grey 99 (297) turns black and grey 100 (300) white. Mosaic 2 on three pixels starts
// a block at the centre one: 10 stands alone and (20 + 41) / 2 gives 30.
TEST(PixelFilters, RulesPerPixel) {
  const struct {
    const char* name;
    Filter filter;
    int w;
    Pixels in;
    int64_t p, q;
    bool has_alpha;
    // The blurs treat edges differently. The box blur divides by the taps that fall inside, so the
    // first of 0, 30, 60 becomes (0 + 30) / 2 = 15. The weighted blur repeats the edge pixel
    // instead: the last of 0, 40, 80 is (256 * 40 + 512 * 80 + 256 * 80) / 1024 = 70. The glow
    // averages alpha like the box blur: 60 between two zeros gives 30, 20, 30. The horizontal wave
    // at 90 degrees shifts by one pixel and repeats the last.
    Pixels expected;
  } cases[] = {
      {"brightness 128 keeps",
       Filter::brightness,
       2,
       {0x80102030, 0x01ffff00},
       128,
       0,
       false,
       {0x80102030, 0x01ffff00}},
      {"brightness clamps",
       Filter::brightness,
       2,
       {0x80102030, 0x01ffff00},
       200,
       0,
       false,
       {0x80586878, 0x01ffff48}},
      {"threshold 0 is white",
       Filter::threshold,
       2,
       {0x00000000, 0x7f010203},
       0,
       0,
       false,
       {0x00ffffff, 0x7fffffff}},
      {"threshold splits on the sum",
       Filter::threshold,
       2,
       {grey(99), grey(100)},
       100,
       0,
       false,
       {grey(0), grey(255)}},
      {"negative keeps alpha", Filter::negative, 1, {0x40102030}, 1, 0, false, {0x40efdfcf}},
      {"sepia", Filter::sepia, 1, {grey(100)}, 0, 0, false, {0xff756337}},
      {"mosaic 1 keeps",
       Filter::mosaic,
       3,
       {grey(10), grey(20), grey(40)},
       1,
       0,
       false,
       {grey(10), grey(20), grey(40)}},
      {"mosaic 0 counts as 1",
       Filter::mosaic,
       3,
       {grey(10), grey(20), grey(40)},
       0,
       0,
       false,
       {grey(10), grey(20), grey(40)}},
      {"mosaic blocks meet at the centre",
       Filter::mosaic,
       3,
       {grey(10), grey(20), grey(41)},
       2,
       0,
       false,
       {grey(10), grey(30), grey(30)}},
      {"box blur: the mean of the taps inside",
       Filter::box_blur_horizontal,
       3,
       {grey(0, 1), grey(30, 2), grey(60, 3)},
       1,
       0,
       false,
       {grey(15, 1), grey(30, 2), grey(45, 3)}},
      {"box blur with alpha blurs alpha",
       Filter::box_blur_horizontal,
       3,
       {grey(0, 0), grey(30, 30), grey(60, 60)},
       0,
       0,
       true,
       {grey(15, 15), grey(30, 30), grey(45, 45)}},
      {"weighted blur with alpha: taps 256 512 256, clamped",
       Filter::weighted_blur,
       3,
       {grey(0), grey(40), grey(80)},
       1,
       0,
       true,
       {grey(10), grey(40), grey(70)}},
      {"weighted blur radius 0 is radius 1",
       Filter::weighted_blur,
       3,
       {grey(0), grey(40), grey(80)},
       0,
       0,
       true,
       {grey(10), grey(40), grey(70)}},
      {"alpha glow takes the colour",
       Filter::alpha_glow,
       3,
       {0x00000000, 0x3c000000, 0x00000000},
       1,
       0x123456,
       true,
       {0x1e123456, 0x14123456, 0x1e123456}},
      {"alpha shadow is black", Filter::alpha_shadow, 1, {0x80ffffff}, 1, 0, true, {0x80000000}},
      {"horizontal wave shifts by sin",
       Filter::wave_horizontal,
       3,
       {grey(1), grey(2), grey(3)},
       1,
       90,
       false,
       {grey(2), grey(3), grey(3)}},
      {"vertical wave of one row keeps",
       Filter::wave_vertical,
       3,
       {grey(1), grey(2), grey(3)},
       5,
       0,
       false,
       {grey(1), grey(2), grey(3)}},
      {"swirl 0 keeps",
       Filter::swirl,
       3,
       {grey(1), grey(2), grey(3)},
       0,
       0,
       false,
       {grey(1), grey(2), grey(3)}},
  };
  for (const auto& c : cases) {
    // The table has no height; it follows from the pixel count, which must be a multiple of the
    // width.
    const int h = int(c.in.size()) / c.w;
    EXPECT_EQ(filtered(c.filter, c.w, h, c.in, c.p, c.q, c.has_alpha), c.expected) << c.name;
  }
}

// The mirror axis is the middle of the rectangle, not of the picture. Columns 1 to 2 hold 2, 3 and
// 6, 7, which become 3, 2 and 7, 6.
TEST(PixelFilters, FlipsMirrorInsideTheirRectangle) {
  const Pixels row = {1, 2, 3, 4, 5, 6, 7, 8};  // 4 x 2
  EXPECT_EQ(filtered(Filter::flip_horizontal, 4, 2, row, 1), (Pixels{4, 3, 2, 1, 8, 7, 6, 5}));
  EXPECT_EQ(filtered(Filter::flip_horizontal, 4, 2, row, 1, 0, false, {1, 0, 2, 1}),
            (Pixels{3, 2, 7, 6}))
      << "a sub-rectangle flips its own columns";
  EXPECT_EQ(filtered(Filter::flip_vertical, 4, 2, row, 1, 0, false, {2, 0, 3, 1}),
            (Pixels{7, 8, 3, 4}));
}

// The shuffled order itself is not compared, so the test does not hang on the random sequence:
// alpha must stay at its position and the colours must be a permutation of the input.
TEST(PixelFilters, ShuffleMovesColoursWithinBlocksAndKeepsAlpha) {
  Pixels in;
  // Alpha is the index and the colour ten times the index, at most 150, so every colour is
  // distinct and already in rising order. That is why the input colours need no sorting before the
  // comparison.
  for (uint32_t i = 0; i < 16; ++i) in.push_back(i << 24 | (i * 10));
  std::minstd_rand random(7);
  const PixelBuffer src = image(4, 4, in);
  PixelBuffer out;
  ASSERT_EQ(out.allocate(4, 4), PixelBuffer::Result::ok);
  apply_filter(Filter::shuffle, {src, {0, 0, 3, 3}, 8, 0, false, &random}, out);
  const Pixels got = pixels(out);
  Pixels colours_in, colours_out;
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(got[i] >> 24, in[i] >> 24);
    colours_in.push_back(in[i] & 0xffffff);
    colours_out.push_back(got[i] & 0xffffff);
  }
  std::sort(colours_out.begin(), colours_out.end());
  EXPECT_EQ(colours_out, colours_in);
}

// A radius r gives 2r + 1 taps. For radius 8 the centre and two taps on either side weigh 512, and
// from distance 3 the weight halves at each step: 256, 128, down to 8 at distance 8.
TEST(PixelFilters, WeightedBlurTapsHalveOutwards) {
  EXPECT_EQ(weighted_blur_taps(1), (std::vector<int>{256, 512, 256}));
  EXPECT_EQ(weighted_blur_taps(8), (std::vector<int>{8, 16, 32, 64, 128, 256, 512, 512, 512, 512,
                                                     512, 256, 128, 64, 32, 16, 8}));
  const std::vector<int> wide = weighted_blur_taps(60);
  EXPECT_EQ(wide.front(), 0) << "beyond ten halvings a tap weighs nothing";
}

TEST(FillOperations, FillsFadeAndTrim) {
  PixelBuffer b = image(4, 1, {grey(1), grey(2), grey(3), grey(4)});
  // The colour fill does not take the alpha of its value: 0x7f123456 leaves pixels with alpha
  // 0xff. The alpha fill uses the low byte alone, so 0x120 sets 0x20, and the third kind writes
  // all four channels.
  fill_rect(b, {1, 0, 2, 0}, Fill::colour, 0x7f123456);
  EXPECT_EQ(pixels(b), (Pixels{grey(1), 0xff123456, 0xff123456, grey(4)}));
  fill_rect(b, {0, 0, 0, 0}, Fill::alpha, 0x120);
  fill_rect(b, {3, 0, 3, 0}, Fill::colour_with_alpha, 0x01020304);
  EXPECT_EQ(pixels(b), (Pixels{grey(1, 0x20), 0xff123456, 0xff123456, 0x01020304}));

  PixelBuffer fade = image(5, 1, Pixels(5, grey(0)));
  // Alpha falls from full at column 1 to zero at column 3, and columns outside that span take the
  // value of the nearer end. Swapping the two columns makes it rise instead. The halfway column
  // shows the rounding: 128 when falling, 127 when rising.
  horizontal_alpha_fade(fade, {0, 0, 4, 0}, 1, 3);
  EXPECT_EQ(pixels(fade), (Pixels{grey(0), grey(0), grey(0, 128), grey(0, 0), grey(0, 0)}));
  PixelBuffer back = image(5, 1, Pixels(5, grey(0)));
  horizontal_alpha_fade(back, {0, 0, 4, 0}, 3, 1);
  EXPECT_EQ(pixels(back), (Pixels{grey(0, 0), grey(0, 0), grey(0, 127), grey(0), grey(0)}));

  // The two visible pixels sit in the middle column of rows 1 and 2. The fourth argument selects
  // the sides to cut: 15 cuts all four, 8 the top. A pixel counts when its alpha exceeds the
  // threshold, so 0x50 does not pass a threshold of 0x50.
  const PixelBuffer t = image(3, 3, {0, 0, 0, 0, 0x50000000, 0, 0, 0x50000000, 0});
  Rect box;
  ASSERT_TRUE(trim_box(t, 0x10, 15, box));
  EXPECT_EQ(box, (Rect{1, 1, 1, 2}));
  ASSERT_TRUE(trim_box(t, 0x10, 8, box));
  EXPECT_EQ(box, (Rect{0, 1, 2, 2})) << "only the top cut";
  EXPECT_FALSE(trim_box(t, 0x50, 15, box)) << "no pixel above the threshold: no box";
}

// Opacity 256 is full strength. At 128 the blue value 200 over black gives 200 * 128 / 256 = 100,
// which is 0x64.
TEST(LayerBlends, DrawOverAndComparisons) {
  const PixelBuffer src = image(2, 1, {0xff0000ff, 0x80ff0000});
  PixelBuffer dst = image(3, 1, {0xff00ff00, 0xff00ff00, 0x00000000});
  blend_layer(LayerBlend::draw_over, src, 256, dst, 256, 1, 0);
  EXPECT_EQ(pixels(dst), (Pixels{0xff00ff00, 0xff0000ff, 0x80ff0000}))
      << "opaque source replaces; over transparent the source is taken whole";
  PixelBuffer half = image(1, 1, {0xff000000});
  blend_layer(LayerBlend::draw_over, image(1, 1, {0xff0000c8}), 128, half, 256, 0, 0);
  EXPECT_EQ(pixels(half), (Pixels{0xff000064}));
  PixelBuffer cmp = image(2, 1, {0xff0000ff, 0x12345678});
  // The two comparisons are complements: where the pixels are equal the first clears the receiver
  // and the second keeps the pixel; where they differ the first takes the source pixel and the
  // second clears.
  blend_layer(LayerBlend::keep_differences, src, 256, cmp, 256, 0, 0);
  EXPECT_EQ(pixels(cmp), (Pixels{0, 0x80ff0000}));
  PixelBuffer eq = image(2, 1, {0xff0000ff, 0x12345678});
  blend_layer(LayerBlend::keep_equal, src, 256, eq, 256, 0, 0);
  EXPECT_EQ(pixels(eq), (Pixels{0xff0000ff, 0}));
  PixelBuffer clipped = image(1, 1, {7});
  blend_layer(LayerBlend::keep_equal, src, 256, clipped, 256, -5, 3);
  EXPECT_EQ(pixels(clipped), (Pixels{7})) << "outside the receiver nothing is drawn";
}

// The second layer covers just the first two pixels of the top row, so the others keep the 0x55
// filling even though the first layer has pixels there. In the pair, 1 * 128 / 256 is a half and
// rounds up to 1, and 200 becomes exactly 100; the single pixel below rounds down to 0.
TEST(LayerBlends, CrossfadeReadsOnlyWhereBothLayersHavePixels) {
  const PixelBuffer from = image(3, 2, Pixels(6, 0));
  const PixelBuffer to = image(2, 1, {0x01010101, 0xc8c8c8c8});
  PixelBuffer out = image(3, 2, Pixels(6, 0x55555555));
  crossfade_layers(from, to, 127, out, 0, 0);
  // Two pixels are a pair for the row kernel: level 128 rounds the half up there.
  EXPECT_EQ(pixels(out),
            (Pixels{0x01010101, 0x64646464, 0x55555555, 0x55555555, 0x55555555, 0x55555555}));
  PixelBuffer odd = image(1, 1, {0});
  crossfade_layers(image(1, 1, {0}), image(1, 1, {0x01010101}), 127, odd, 0, 0);
  EXPECT_EQ(pixels(odd), (Pixels{0})) << "a last odd pixel takes the plain formula";
}

// `fine` is the source area in hundredths of a pixel, with inclusive ends at pixel positions: a
// picture two pixels wide spans 0 to 100, not 200. The target size is passed in hundredths too.
Pixels resized(int method, int w, int h, const Pixels& px, Rect fine, int nw, int nh,
               bool sharpen = true) {
  const PixelBuffer src = image(w, h, px);
  PixelBuffer out;
  EXPECT_EQ(out.allocate(nw, nh), PixelBuffer::Result::ok);
  resize_image(method, {src, fine, int64_t(nw) * 100, int64_t(nh) * 100, sharpen}, out);
  return pixels(out);
}

TEST(Resize, MethodsOnSmallPictures) {
  const Pixels two = {grey(0), grey(200)};
  EXPECT_EQ(resized(10, 2, 1, two, {0, 0, 100, 0}, 4, 1),
            (Pixels{grey(0), grey(0), grey(200), grey(200)}));
  // The area of 0 to 300 puts the four output pixels at source positions 0, 1, 2 and 3, and the
  // picture ends at 1.
  EXPECT_EQ(resized(10, 2, 1, two, {0, 0, 300, 0}, 4, 1), (Pixels{grey(0), grey(200), 0, 0}))
      << "positions beyond the image are transparent";
  EXPECT_EQ(resized(21, 2, 1, two, {0, 0, 100, 0}, 3, 1), (Pixels{grey(0), grey(100), grey(200)}))
      << "first and last pixels aligned";
  const Pixels odd = {grey(1), grey(50), grey(9), grey(70), grey(3), grey(128)};
  for (int method : {10, 31})
    EXPECT_EQ(resized(method, 3, 2, odd, {0, 0, 200, 100}, 3, 2), odd) << method;
  // Two passes take one off each value, so 50 becomes 48. The maximum keeps the unsigned
  // subtraction from wrapping for the value 1, which ends at 0. Alpha falls from 255 to 253, is
  // above 252 and so returns to 255.
  const Pixels lanczos = resized(51, 3, 2, odd, {}, 3, 2);
  for (size_t i = 0; i < odd.size(); ++i)
    EXPECT_EQ(lanczos[i], grey(std::max<uint32_t>(odd[i] & 0xff, 2) - 2))
        << "each pass divides by the sum of the weights plus 1; alpha above 252 is 255";
  const Pixels flat(16, grey(90));
  EXPECT_EQ(resized(41, 4, 4, flat, {0, 0, 300, 300}, 2, 2)[0], grey(90));
  EXPECT_EQ(resized(51, 4, 4, flat, {}, 2, 2).size(), 4u);
}

// The bilinear method weighs four channels in one word inside the picture and fetches with checks
// at its edges; both must give the per-channel formula's bytes.
TEST(Resize, BilinearMatchesThePerChannelFormulaEverywhere) {
  Pixels px;
  uint32_t seed = 12345;
  // Unsigned arithmetic wraps, so the generator is well defined and gives the same pixels on each
  // run.
  for (int i = 0; i < 20; ++i) px.push_back(seed = seed * 1103515245 + 12345);
  const PixelBuffer src = image(5, 4, px);
  const Pixels got = resized(21, 5, 4, px, {0, 0, 400, 300}, 9, 7, false);
  for (int j = 0; j < 7; ++j)
    for (int i = 0; i < 9; ++i) {
      // Source positions are in 1/256 of a pixel, with the first and last pixels aligned: the
      // divisors are (9 - 1) * 100 and (7 - 1) * 100. Each step is therefore 128, half a pixel,
      // and the fractions are 0 or 128.
      const int64_t x = i * 256 * 400 / 800, y = j * 256 * 300 / 600;
      // Reads channel `c` at a linear index, with zero past the last pixel. In the last column k +
      // 1 is the next row's first pixel, but its weight is 0 there, as is that of the row below in
      // the last row.
      auto at = [&](int64_t k, int c) -> int {
        return k < 20 ? (px[size_t(k)] >> (8 * c)) & 0xff : 0;
      };
      const int64_t k = (y >> 8) * 5 + (x >> 8);
      const int fx = int(x & 255), fy = int(y & 255);
      uint32_t want = 0;
      for (int c = 0; c < 4; ++c) {
        // Both horizontal blends are cut to whole bytes before the vertical one. Keeping the extra
        // bits until the end could give different last bits.
        const int top = ((256 - fx) * at(k, c) + fx * at(k + 1, c)) >> 8;
        const int bottom = ((256 - fx) * at(k + 5, c) + fx * at(k + 6, c)) >> 8;
        want |= uint32_t(((256 - fy) * top + fy * bottom) >> 8) << (8 * c);
      }
      EXPECT_EQ(got[size_t(j * 9 + i)], want) << i << "," << j;
    }
}

// Every kernel set this processor runs gives the scalar bilinear rows, and the resize through
// them gives the bytes of the resize without them.
TEST(Resize, BilinearRowsOfEveryKernelSetMatchTheScalarRows) {
  std::minstd_rand random(3);
  std::vector<uint8_t> rows(2 * 64 * 4 + 8);
  for (uint8_t& b : rows) b = uint8_t(random());
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> fx;
  // 37 pixels are no multiple of 4, 8 or 16, so vector code has a remainder to handle. Offsets are
  // in bytes and stop at pixel 62 of 64, which leaves a right neighbour within the row. The first
  // two fractions are fixed at the extremes 0 and 255.
  for (int i = 0; i < 37; ++i) {
    offsets.push_back(uint32_t(random() % 63) * 4);
    fx.push_back(uint8_t(i == 0 ? 0 : i == 1 ? 255 : random()));
  }
  const RowKernels& scalar = row_kernels(KernelLevel::scalar);
  for (KernelLevel level : {KernelLevel::sse2, KernelLevel::avx2, KernelLevel::avx512}) {
    // Running a level above the detected one could execute instructions this processor lacks. The
    // comparison relies on the levels being declared in rising order.
    if (int(level) > int(detect_kernel_level())) continue;
    for (int fy : {0, 1, 128, 255}) {
      std::vector<uint8_t> want(37 * 4), got(37 * 4);
      scalar.bilinear_row(want.data(), rows.data(), rows.data() + 256, offsets.data(), fx.data(),
                          fy, offsets.size());
      row_kernels(level).bilinear_row(got.data(), rows.data(), rows.data() + 256, offsets.data(),
                                      fx.data(), fy, offsets.size());
      EXPECT_EQ(got, want) << kernel_level_name(level) << " fy " << fy;
    }
  }
  Pixels px;
  for (int i = 0; i < 35; ++i) px.push_back(uint32_t(random()));
  const PixelBuffer src = image(7, 5, px);
  // The areas are the whole picture, one with uneven ends inside it, and one that runs past it on
  // the left and right, so that pixels are also fetched outside the source.
  for (const Rect fine : {Rect{0, 0, 600, 400}, Rect{30, 50, 575, 360}, Rect{-100, 0, 900, 400}}) {
    PixelBuffer plain, fast;
    ASSERT_EQ(plain.allocate(13, 9), PixelBuffer::Result::ok);
    ASSERT_EQ(fast.allocate(13, 9), PixelBuffer::Result::ok);
    resize_image(21, {src, fine, 1300, 900, true}, plain);
    resize_image(21, {src, fine, 1300, 900, true, &row_kernels(detect_kernel_level())}, fast);
    EXPECT_EQ(pixels(fast), pixels(plain)) << fine.x0 << " " << fine.y0;
  }
}

TEST(Resize, BicubicKernelAndSharpenedFractions) {
  // Distances and weights are both scaled by 256. At distance 1.5 (384) the cubic with a = -1
  // gives -0.125, hence -32.
  EXPECT_EQ(bicubic_kernel(0), 256);
  EXPECT_EQ(bicubic_kernel(256), 0);
  EXPECT_EQ(bicubic_kernel(512), 0);
  EXPECT_EQ(bicubic_kernel(384), -32);
  // Fractions 0 and 255 stay at the ends with sharpening; the middle moves away from 128.
  const Pixels two = {grey(0), grey(255)};
  // Output pixel 1 lies a quarter of the way, fraction 64, so without sharpening it is 255 * 64 /
  // 256, cut to 63. Sharpening must push it lower.
  const Pixels sharp = resized(21, 2, 1, two, {0, 0, 100, 0}, 5, 1, true);
  const Pixels soft = resized(21, 2, 1, two, {0, 0, 100, 0}, 5, 1, false);
  EXPECT_EQ(sharp.front(), grey(0));
  EXPECT_LT(sharp[1] & 0xff, soft[1] & 0xff);
}

// The output starts filled with `fill`, which lets a test tell a pixel that was cleared from one
// that was left alone.
Pixels rotated(int w, int h, const Pixels& px, int64_t degrees, RotateVariant v,
               uint32_t fill = 0) {
  const PixelBuffer src = image(w, h, px);
  PixelBuffer out = image(w, h, Pixels(size_t(w) * size_t(h), fill));
  rotate_image(src, degrees, v, out);
  return pixels(out);
}

TEST(Rotate, ExactCasesAndRightAngles) {
  const Pixels px = {1, 2, 3, 4, 5, 6};  // 3 x 2
  EXPECT_EQ(rotated(3, 2, px, 0, RotateVariant::cleared), px);
  EXPECT_EQ(rotated(3, 2, px, 360, RotateVariant::cleared), px);
  EXPECT_EQ(rotated(3, 2, px, 180, RotateVariant::interpolated), (Pixels{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(rotated(3, 2, px, -180, RotateVariant::cleared), (Pixels{6, 5, 4, 3, 2, 1}));
  // Positive angles turn counterclockwise. The turned picture is 2 wide and 3 high with rows 3 6,
  // 2 5 and 1 4; the output keeps the 3 x 2 size, so the last row is lost and the third column is
  // empty. At this right angle even the overlay variant clears that column instead of keeping the
  // 9.
  const Pixels quarter = {3, 6, 0, 2, 5, 0};
  EXPECT_EQ(rotated(3, 2, px, 90, RotateVariant::cleared, 9), quarter)
      << "outside the source is transparent";
  EXPECT_EQ(rotated(3, 2, px, 90, RotateVariant::overlay, 9), quarter);
  EXPECT_EQ(rotated(3, 2, px, -270, RotateVariant::interpolated, 9), quarter);
  // The smallest int64_t has no positive counterpart, so an angle like this cannot simply be
  // negated.
  EXPECT_EQ(rotated(3, 2, px, INT64_MIN, RotateVariant::cleared).size(), 6u);
}

TEST(Rotate, OverlayKeepsWhatLiesOutsideTheTurnedPicture) {
  const Pixels flat(25, grey(40));
  const Pixels cleared = rotated(5, 5, flat, 45, RotateVariant::cleared, 9);
  const Pixels overlay = rotated(5, 5, flat, 45, RotateVariant::overlay, 9);
  const Pixels smooth = rotated(5, 5, flat, 45, RotateVariant::interpolated, 9);
  // Index 12 is the centre, which every variant covers. Index 0 is a corner about 2.83 pixels from
  // the centre, while the turned square reaches 2.5 in that direction, so it shows how each
  // variant treats the outside.
  EXPECT_EQ(cleared[12], grey(40));
  EXPECT_EQ(smooth[12], grey(40));
  EXPECT_EQ(cleared[0], 0u);
  EXPECT_EQ(overlay[0], 9u);
  EXPECT_EQ(smooth[0], 0u);
}

}  // namespace
}  // namespace kestro::graphics

/*
 * Scales small in-memory pictures with the nearest and bilinear scalers and compares the results
 * pixel by pixel. Hand-worked values first pin down the column, row and weight arithmetic. Random
 * pictures then go through a plain and a threaded pass, which must agree exactly, and the bilinear
 * result is also held against a slow reference blend written out in the test.
 */
#include <gtest/gtest.h>

#include <random>

#include "graphics/pixel_workers.h"
#include "presentation/scalers.h"

namespace kestro {
namespace {
// Pixels lie row by row without padding, so the stride is w * 4 bytes. view() points into px
// without owning it: the picture must outlive the view and px must keep its size.
struct Picture {
  std::vector<uint32_t> px;
  int w, h;
  Picture(int w_, int h_) : px(size_t(w_) * h_), w(w_), h(h_) {}
  PixelView view() { return {reinterpret_cast<uint8_t*>(px.data()), w, h, w * 4}; }
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};
}  // namespace

TEST(Scalers, NearestPicksSourceColumnsAndBandsAgree) {
  Picture src(4, 2);
  for (int i = 0; i < 8; ++i) src.px[size_t(i)] = uint32_t(i + 1);
  Picture whole(6, 3), banded(6, 3);
  scale_nearest(src.view(), whole.view(), 0, 3);
  scale_nearest(src.view(), banded.view(), 0, 1);
  // Row ranges are half-open. A band has to derive source rows from the absolute row number:
  // counting from its own first row would send row 2 to source row 0 instead of 1.
  scale_nearest(src.view(), banded.view(), 1, 3);
  EXPECT_EQ(whole.px, banded.px);
  // Column step 4/6 in 16.16 truncates: columns 0,0,1,1,2,3; row step 2/3: rows 0,0,1.
  EXPECT_EQ(std::vector<uint32_t>(whole.px.begin(), whole.px.begin() + 6),
            (std::vector<uint32_t>{1, 1, 2, 2, 3, 4}));
  EXPECT_EQ(whole.at(0, 2), 5u);
}

TEST(Scalers, BilinearSharpenedWeightsAndCorners) {
  EXPECT_EQ(BilinearScaler::sharpened(0), 0);
  EXPECT_EQ(BilinearScaler::sharpened(128), 128);
  EXPECT_EQ(BilinearScaler::sharpened(255), 255);
  // Below the middle a weight shrinks and above it grows, which favours the nearer source pixel.
  EXPECT_EQ(BilinearScaler::sharpened(64), 48);
  EXPECT_EQ(BilinearScaler::sharpened(200), 218);
  // Corner-aligned: the destination's corners are the source's corners.
  Picture src(2, 2);
  src.px = {0xFF000000, 0xFFFFFFFF, 0xFF0000FF, 0xFF00FF00};
  Picture dst(5, 5);
  BilinearScaler s;
  s.scale(src.view(), dst.view());
  EXPECT_EQ(dst.at(0, 0), 0xFF000000u);
  EXPECT_EQ(dst.at(4, 0), src.at(1, 0));
  EXPECT_EQ(dst.at(0, 4), src.at(0, 1));
  // The middle column blends half and half: weight 128 of 256.
  EXPECT_EQ(dst.at(2, 0) & 0xFF, 0x7Fu);
  // A one-pixel destination takes the first source pixel.
  Picture one(1, 1);
  // The corner-aligned ratio divides by the destination size minus one, which is zero here.
  s.scale(src.view(), one.view());
  EXPECT_EQ(one.at(0, 0), src.at(0, 0));
}

TEST(Scalers, BilinearBlendsEachChannelAndThreadedBandsGiveTheSamePicture) {
  Picture src(97, 61);
  std::mt19937 rng(7);
  for (auto& p : src.px) p = uint32_t(rng());
  graphics::PixelWorkers workers;
  workers.start(4);
  // Growing, shrinking and odd sizes; every picture is big enough to be cut into bands.
  const std::pair<int, int> sizes[] = {{331, 205}, {250, 140}, {513, 67}};
  for (auto [w, h] : sizes) {
    Picture single(w, h), threaded(w, h), nearest(w, h), nearest_threaded(w, h);
    // Separate scalers, so the threaded pass cannot lean on anything the plain pass prepared.
    BilinearScaler a, b;
    a.scale(src.view(), single.view());
    scale_bilinear_threaded(b, workers, src.view(), threaded.view());
    EXPECT_EQ(single.px, threaded.px) << w << "x" << h;
    scale_nearest(src.view(), nearest.view(), 0, h);
    scale_nearest_threaded(workers, src.view(), nearest_threaded.view());
    EXPECT_EQ(nearest.px, nearest_threaded.px) << w << "x" << h;
    // Every channel follows the two-step 8-bit blend on its own (no carries between channels).
    Picture expected(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Positions carry 8 fraction bits. At width 331, x = 1 gives 256 * 96 / 330 = 74: column
        // 0, fraction 74. x = 330 lands exactly on column 96, where sx1 has to be clamped.
        const int64_t px = int64_t(x) * 256 * (src.w - 1) / (w - 1);
        const int64_t py = int64_t(y) * 256 * (src.h - 1) / (h - 1);
        const int sx = int(px >> 8), sy = int(py >> 8);
        const int sx1 = std::min(sx + 1, src.w - 1), sy1 = std::min(sy + 1, src.h - 1);
        const uint32_t wx = BilinearScaler::sharpened(int(px & 255));
        const uint32_t wy = BilinearScaler::sharpened(int(py & 255));
        uint32_t& e = expected.px[size_t(y) * w + x];
        for (int c = 0; c < 4; ++c) {
          auto ch = [&](int xx, int yy) { return (src.at(xx, yy) >> (8 * c)) & 255; };
          // The horizontal blend is cut to 8 bits before the vertical one; a single shift by 16 at
          // the end would round differently.
          const uint32_t top = (ch(sx, sy) * (256 - wx) + ch(sx1, sy) * wx) >> 8;
          const uint32_t bottom = (ch(sx, sy1) * (256 - wx) + ch(sx1, sy1) * wx) >> 8;
          e |= ((top * (256 - wy) + bottom * wy) >> 8) << (8 * c);
        }
      }
    EXPECT_EQ(single.px, expected.px) << w << "x" << h;
  }
}

}  // namespace kestro

/*
 * Scales 32-bit images by nearest pixel or by bilinear blending, in bands of rows that worker
 * threads can share out. Nearest scaling steps through the source in fixed point and needs no
 * preparation. Bilinear scaling first builds tables of source positions and weights for one pair
 * of sizes; the bands then only read them and keep their working rows to themselves. Each band
 * writes its own destination rows, so the bands need no locking between them.
 */
#include "presentation/scalers.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "graphics/pixel_workers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestro {

void scale_nearest(const PixelView& src, const PixelView& dst, int y0, int y1) {
  if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0) return;
  // The steps are 16.16 fixed point. From 2 to 4 pixels the step is 0x8000, so columns 0 to 3 read
  // source columns 0, 0, 1 and 1.
  const uint32_t xstep = uint32_t((uint64_t(src.width) << 16) / uint64_t(dst.width));
  const uint32_t ystep = uint32_t((uint64_t(src.height) << 16) / uint64_t(dst.height));
  for (int y = std::max(0, y0); y < std::min(dst.height, y1); ++y) {
    auto* out = reinterpret_cast<uint32_t*>(dst.pixels + size_t(y) * dst.pitch);
    const int sy = int((uint64_t(y) * ystep) >> 16);
    if (sy >= src.height) {
      std::memset(out, 0, size_t(dst.width) * 4);
      continue;
    }
    const auto* in = reinterpret_cast<const uint32_t*>(src.pixels + size_t(sy) * src.pitch);
    for (int x = 0; x < dst.width; ++x) {
      const int sx = int((uint64_t(x) * xstep) >> 16);
      out[x] = sx < src.width ? in[sx] : 0;
    }
  }
}

// Stretches a weight away from the middle, which narrows the blended zone between two source
// pixels: 64 becomes 48 and 128 stays. Weights up to 26 end at 0 and those from 230 at 255, so
// pixels near a source pixel take its colour almost unmixed.
uint8_t BilinearScaler::sharpened(int f) {
  const double v = (f - 128) * 1.25 + 128;
  return uint8_t(std::clamp(int(v), 0, 255));
}

BilinearScaler::BilinearScaler() {
  for (int f = 0; f < 256; ++f) sharpen_[size_t(f)] = sharpened(f);
}

void BilinearScaler::prepare(int sw, int sh, int dw, int dh) {
  auto build = [&](int s, int d, std::vector<int32_t>& index, std::vector<uint8_t>& weight) {
    index.resize(size_t(std::max(d, 0)));
    weight.resize(size_t(std::max(d, 0)));
    // A destination of one pixel would divide by zero; with 1 it takes the first source pixel.
    const int64_t divisor = d > 1 ? d - 1 : 1;
    for (int i = 0; i < d; ++i) {
      // From 3 to 5 pixels, i = 1 gives 256 * 2 / 4 = 128, halfway between source pixels 0 and 1.
      // The last, i = 4, gives 512, which is pixel 2 with weight 0.
      const int64_t pos = int64_t(i) * 256 * (s - 1) / divisor;  // 8.8, corners aligned
      index[size_t(i)] = int32_t(pos >> 8);
      weight[size_t(i)] = sharpen_[size_t(pos & 255)];
    }
  };
  build(sw, dw, col_index_, col_weight_);
  build(sh, dh, row_index_, row_weight_);
  col_next_.resize(col_index_.size());
  col_weight4_.resize(col_index_.size() * 4);
  for (size_t i = 0; i < col_index_.size(); ++i) {
    // The right neighbour of the last column is that column itself, so blending never reads past
    // the row.
    col_next_[i] = std::min(col_index_[i] + 1, std::max(sw - 1, 0));
    // Each weight is repeated for the four channels, so the vector code can load the weights of
    // two pixels at once.
    for (size_t c = 0; c < 4; ++c) col_weight4_[i * 4 + c] = col_weight_[i];
  }
}

namespace {
// Blends two BGRA pixels with an 8-bit weight, two channels per 16-bit lane: each lane holds at
// most 255 x 256, so the sums never carry into the next channel and every channel comes out as
// (a * (256 - w) + b * w) >> 8, exactly as channel by channel.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
  // The weights add up to 256, so w = 0 returns a unchanged. With w = 64, channels of 100 and 200
  // give (100 * 192 + 200 * 64) >> 8 = 125.
  const uint32_t iw = 256 - w;
  const uint32_t rb = (((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  // Green and alpha were shifted down before the product, so their results already stand in the
  // right bytes and need only the mask.
  const uint32_t ga = (((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
  return rb | ga;
}
#if defined(__SSE2__)
// The same blend for four pixels in 16-bit lanes: pixels 0 and 1 take weights iw01/w01, pixels
// 2 and 3 iw23/w23 (each weight repeated over the four channels of its pixel).
inline __m128i blend4(__m128i a, __m128i b, __m128i iw01, __m128i w01, __m128i iw23, __m128i w23) {
  const __m128i zero = _mm_setzero_si128();
  // A sum can reach 65280, which fits 16 bits only as an unsigned value, so the shift must be the
  // logical one.
  const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), iw01),
                                                  _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), w01)),
                                    8);
  const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), iw23),
                                                  _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), w23)),
                                    8);
  return _mm_packus_epi16(lo, hi);
}
#endif
}  // namespace

void BilinearScaler::scale_rows(const PixelView& src, const PixelView& dst, int y0, int y1) const {
  // Only the destination size is checked against the tables. The caller must also have prepared
  // them for this source size, since the indices are used without a further check.
  if (src.width <= 0 || src.height <= 0 || size_t(dst.width) != col_index_.size() ||
      size_t(dst.height) != row_index_.size())
    return;
  y0 = std::max(0, y0);
  y1 = std::min(dst.height, y1);
  if (y0 >= y1) return;
  // Each source row is blended horizontally once and kept while the destination rows that
  // fall between it and the next one are made: the vertical step then reads the two kept rows.
  std::vector<uint32_t> kept(size_t(dst.width) * 2);
  uint32_t* upper = kept.data();
  uint32_t* lower = upper + dst.width;
  int upper_row = -1, lower_row = -1;
  auto horizontal = [&](int row, uint32_t* out) {
    const auto* in = reinterpret_cast<const uint32_t*>(src.pixels + size_t(row) * src.pitch);
    int x = 0;
#if defined(__SSE2__)
    const __m128i full = _mm_set1_epi16(256);
    for (; x + 4 <= dst.width; x += 4) {
      const int32_t* i0 = &col_index_[size_t(x)];
      const int32_t* i1 = &col_next_[size_t(x)];
      const __m128i a =
          _mm_set_epi32(int(in[i0[3]]), int(in[i0[2]]), int(in[i0[1]]), int(in[i0[0]]));
      const __m128i b =
          _mm_set_epi32(int(in[i1[3]]), int(in[i1[2]]), int(in[i1[1]]), int(in[i1[0]]));
      const __m128i w01 =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(&col_weight4_[size_t(x) * 4]));
      const __m128i w23 =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(&col_weight4_[size_t(x) * 4 + 8]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                       blend4(a, b, _mm_sub_epi16(full, w01), w01, _mm_sub_epi16(full, w23), w23));
    }
#endif
    for (; x < dst.width; ++x)
      out[x] = blend(in[col_index_[size_t(x)]], in[col_next_[size_t(x)]], col_weight_[size_t(x)]);
  };
  for (int y = y0; y < y1; ++y) {
    const int sy = row_index_[size_t(y)];
    const int sy1 = std::min(sy + 1, src.height - 1);
    if (upper_row != sy) {
      // When the destination moves down one source row, the old lower row becomes the upper one.
      // Going from row 4 to 5, row 5 is swapped in and only row 6 has to be blended.
      if (lower_row == sy) {
        std::swap(upper, lower);
        std::swap(upper_row, lower_row);
      } else {
        horizontal(sy, upper);
        upper_row = sy;
      }
    }
    if (lower_row != sy1) {
      horizontal(sy1, lower);
      lower_row = sy1;
    }
    auto* out = reinterpret_cast<uint32_t*>(dst.pixels + size_t(y) * dst.pitch);
    const uint32_t wy = row_weight_[size_t(y)];
    int x = 0;
#if defined(__SSE2__)
    const __m128i w = _mm_set1_epi16(short(wy)), iw = _mm_set1_epi16(short(256 - wy));
    for (; x + 4 <= dst.width; x += 4)
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(out + x),
          blend4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + x)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + x)), iw, w, iw, w));
#endif
    // Takes the pixels left over from the groups of four, or the whole row without SSE2; both
    // paths give the same values.
    for (; x < dst.width; ++x) out[x] = blend(upper[x], lower[x], wy);
  }
}

void scale_nearest_threaded(graphics::PixelWorkers& workers, const PixelView& src,
                            const PixelView& dst) {
  workers.run(dst.height, int64_t(dst.width) * dst.height,
              [&](int y0, int y1) { scale_nearest(src, dst, y0, y1); });
}

void scale_bilinear_threaded(BilinearScaler& scaler, graphics::PixelWorkers& workers,
                             const PixelView& src, const PixelView& dst) {
  // The tables are resized here, so this must finish before the workers start to read them, and
  // one scaler must not serve two calls at the same time.
  scaler.prepare(src.width, src.height, dst.width, dst.height);
  workers.run(dst.height, int64_t(dst.width) * dst.height,
              [&](int y0, int y1) { scaler.scale_rows(src, dst, y0, y1); });
}

}  // namespace kestro

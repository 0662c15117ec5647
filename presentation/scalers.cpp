#include "presentation/scalers.h"

#include <algorithm>
#include <cstring>

#include "graphics/pixel_workers.h"

namespace kestro {

void scale_nearest(const PixelView& src, const PixelView& dst, int y0, int y1) {
  if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0) return;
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
    const int64_t divisor = d > 1 ? d - 1 : 1;
    for (int i = 0; i < d; ++i) {
      const int64_t pos = int64_t(i) * 256 * (s - 1) / divisor;  // 8.8, corners aligned
      index[size_t(i)] = int32_t(pos >> 8);
      weight[size_t(i)] = sharpen_[size_t(pos & 255)];
    }
  };
  build(sw, dw, col_index_, col_weight_);
  build(sh, dh, row_index_, row_weight_);
}

namespace {
// Blends two BGRA pixels with an 8-bit weight, two channels per 16-bit lane: each lane holds at
// most 255 x 256, so the sums never carry into the next channel and every channel comes out as
// (a * (256 - w) + b * w) >> 8, exactly as channel by channel.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t iw = 256 - w;
  const uint32_t rb = (((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
  const uint32_t ga = (((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
  return rb | ga;
}
}  // namespace

void BilinearScaler::scale_rows(const PixelView& src, const PixelView& dst, int y0, int y1) const {
  if (src.width <= 0 || src.height <= 0 || size_t(dst.width) != col_index_.size() ||
      size_t(dst.height) != row_index_.size())
    return;
  for (int y = std::max(0, y0); y < std::min(dst.height, y1); ++y) {
    auto* out = reinterpret_cast<uint32_t*>(dst.pixels + size_t(y) * dst.pitch);
    const int sy = row_index_[size_t(y)];
    const int sy1 = std::min(sy + 1, src.height - 1);
    const uint32_t wy = row_weight_[size_t(y)];
    const auto* r0 = reinterpret_cast<const uint32_t*>(src.pixels + size_t(sy) * src.pitch);
    const auto* r1 = reinterpret_cast<const uint32_t*>(src.pixels + size_t(sy1) * src.pitch);
    const int last = src.width - 1;
    for (int x = 0; x < dst.width; ++x) {
      const int sx = col_index_[size_t(x)];
      const int sx1 = sx < last ? sx + 1 : last;
      const uint32_t wx = col_weight_[size_t(x)];
      out[x] = blend(blend(r0[sx], r0[sx1], wx), blend(r1[sx], r1[sx1], wx), wy);
    }
  }
}

void scale_nearest_threaded(graphics::PixelWorkers& workers, const PixelView& src,
                            const PixelView& dst) {
  workers.run(dst.height, int64_t(dst.width) * dst.height,
              [&](int y0, int y1) { scale_nearest(src, dst, y0, y1); });
}

void scale_bilinear_threaded(BilinearScaler& scaler, graphics::PixelWorkers& workers,
                             const PixelView& src, const PixelView& dst) {
  scaler.prepare(src.width, src.height, dst.width, dst.height);
  workers.run(dst.height, int64_t(dst.width) * dst.height,
              [&](int y0, int y1) { scaler.scale_rows(src, dst, y0, y1); });
}

}  // namespace kestro

#include "presentation/scalers.h"

#include <algorithm>
#include <cstring>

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

void BilinearScaler::scale_rows(const PixelView& src, const PixelView& dst, int y0, int y1) const {
  if (src.width <= 0 || src.height <= 0 || size_t(dst.width) != col_index_.size() ||
      size_t(dst.height) != row_index_.size())
    return;
  for (int y = std::max(0, y0); y < std::min(dst.height, y1); ++y) {
    uint8_t* out = dst.pixels + size_t(y) * dst.pitch;
    const int sy = row_index_[size_t(y)];
    const int sy1 = std::min(sy + 1, src.height - 1);
    const uint32_t wy = row_weight_[size_t(y)];
    const uint8_t* r0 = src.pixels + size_t(sy) * src.pitch;
    const uint8_t* r1 = src.pixels + size_t(sy1) * src.pitch;
    for (int x = 0; x < dst.width; ++x) {
      const int sx = col_index_[size_t(x)];
      const int sx1 = std::min(sx + 1, src.width - 1);
      const uint32_t wx = col_weight_[size_t(x)];
      for (int c = 0; c < 4; ++c) {
        const uint32_t top = (r0[sx * 4 + c] * (256 - wx) + r0[sx1 * 4 + c] * wx) >> 8;
        const uint32_t bottom = (r1[sx * 4 + c] * (256 - wx) + r1[sx1 * 4 + c] * wx) >> 8;
        out[x * 4 + c] = uint8_t((top * (256 - wy) + bottom * wy) >> 8);
      }
    }
  }
}

}  // namespace kestro

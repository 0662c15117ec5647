// The five resize methods. Source positions are tabulated once per output column and row, then
// every pixel is produced with integer or fixed-point arithmetic only.
#include "graphics/resize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace kestro::graphics {

namespace {

// A source pixel by its index in the image as one run of pixels: reads past the last pixel give
// the spare row of the buffer, which is zero, and an index before the first counts as zero too.
struct Fetch {
  const PixelBuffer& src;
  int64_t count = int64_t(src.width()) * src.height();
  const uint8_t* operator()(int64_t index) const {
    static constexpr std::array<uint8_t, 4> kZero{};
    return index >= 0 && index < count ? src.data() + index * 4 : kZero.data();
  }
};

bool inside(int64_t v, int size) {
  return v >= 0 && v < size;
}

void nearest(const ResizeInput& in, PixelBuffer& out) {
  const int64_t x0 = in.fine.x0 / 100, x1 = in.fine.x1 / 100;
  const int64_t y0 = in.fine.y0 / 100, y1 = in.fine.y1 / 100;
  const int64_t step_x = ((x1 - x0 + 1) * 65536) / out.width();
  const int64_t step_y = ((y1 - y0 + 1) * 65536) / out.height();
  std::vector<int64_t> columns(size_t(out.width()));
  for (int i = 0; i < out.width(); ++i) columns[size_t(i)] = x0 + ((i * step_x) >> 16);
  for (int j = 0; j < out.height(); ++j) {
    const int64_t sy = y0 + ((j * step_y) >> 16);
    uint8_t* o = out.row(j);
    if (!inside(sy, in.src.height())) {
      std::memset(o, 0, out.pitch());
      continue;
    }
    const uint8_t* s = in.src.row(int(sy));
    for (int i = 0; i < out.width(); ++i) {
      const int64_t sx = columns[size_t(i)];
      if (inside(sx, in.src.width()))
        std::memcpy(o + i * 4, s + sx * 4, 4);
      else
        std::memset(o + i * 4, 0, 4);
    }
  }
}

// Positions of the bilinear methods in 1/256 pixel from the image's left (or top) edge, with the
// first and last pixels aligned. `half` shifts each output position by half a pixel (the
// supersampled method's second samples).
std::vector<int64_t> bilinear_positions(int64_t f0, int64_t f1, int64_t n, int count, bool half) {
  const int64_t s = f1 - f0;
  const int64_t d = n == 100 ? 100 : n - 100;
  const int64_t f = (f0 % 100) * 256 / 100;
  std::vector<int64_t> pos(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    const int64_t k256 = int64_t(k) * 256 + (half ? 128 : 0);
    const int64_t p = d == 0 ? f : (n < s ? (k256 + f) * s / d : f + k256 * s / d);
    pos[size_t(k)] = (f0 / 100) * 256 + p;
  }
  return pos;
}

std::array<uint8_t, 256> fraction_table(bool sharpen) {
  std::array<uint8_t, 256> t{};
  for (int f = 0; f < 256; ++f)
    t[size_t(f)] =
        sharpen ? uint8_t(std::clamp(int(std::trunc((f - 128) * 1.25 + 128)), 0, 255)) : uint8_t(f);
  return t;
}

// A pixel spread into four 16-bit lanes (0x00AA00RR00GG00BB), so that one 64-bit multiply
// weighs all four channels: a channel times a weight of at most 256 stays below 65536, and the
// sum of two weighted channels whose weights add to 256 too. The results are those of the
// per-channel formula, bit for bit.
uint64_t spread(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  const uint64_t x = v;
  return (x & 0xff) | (x & 0xff00) << 8 | (x & 0xff0000) << 16 | (x & 0xff000000) << 24;
}
uint32_t gather(uint64_t x) {
  return uint32_t((x & 0xff) | (x >> 8 & 0xff00) | (x >> 16 & 0xff0000) | (x >> 24 & 0xff000000));
}
constexpr uint64_t kLanes = 0x00ff00ff00ff00ffull;
uint64_t mix(uint64_t a, uint64_t b, uint64_t f) {
  return (((256 - f) * a + f * b) >> 8) & kLanes;
}

void bilinear_sample(const Fetch& fetch, int w, int64_t px, int64_t py,
                     const std::array<uint8_t, 256>& fractions, uint8_t* o) {
  const int64_t index = (py >> 8) * w + (px >> 8);
  const uint64_t fx = fractions[size_t(px & 255)], fy = fractions[size_t(py & 255)];
  const uint8_t* p00 = fetch(index);
  uint64_t a, b, c, d;
  if (index >= 0 && index + w + 1 < fetch.count) {
    // Inside the picture: the neighbours follow in the buffer without a check each.
    a = spread(p00);
    b = spread(p00 + 4);
    c = spread(p00 + size_t(w) * 4);
    d = spread(p00 + size_t(w) * 4 + 4);
  } else {
    a = spread(p00);
    b = spread(fetch(index + 1));
    c = spread(fetch(index + w));
    d = spread(fetch(index + w + 1));
  }
  const uint32_t v = gather(mix(mix(a, b, fx), mix(c, d, fx), fy));
  std::memcpy(o, &v, 4);
}

void bilinear(const ResizeInput& in, PixelBuffer& out, bool supersampled) {
  const Fetch fetch{in.src};
  const int w = in.src.width(), h = in.src.height();
  const auto fractions = fraction_table(in.sharpen);
  const auto xs = bilinear_positions(in.fine.x0, in.fine.x1, in.fine_width, out.width(), false);
  const auto ys = bilinear_positions(in.fine.y0, in.fine.y1, in.fine_height, out.height(), false);
  std::vector<int64_t> xh, yh;
  if (supersampled) {
    xh = bilinear_positions(in.fine.x0, in.fine.x1, in.fine_width, out.width(), true);
    yh = bilinear_positions(in.fine.y0, in.fine.y1, in.fine_height, out.height(), true);
  }
  // With every column inside the picture, each row above the last one goes through the row
  // kernel: its reads of the next row and the next pixel stay inside the buffer.
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> fx;
  if (!supersampled && in.kernels &&
      std::all_of(xs.begin(), xs.end(), [&](int64_t x) { return inside(x >> 8, w); })) {
    for (int64_t x : xs) {
      offsets.push_back(uint32_t(x >> 8) * 4);
      fx.push_back(fractions[size_t(x & 255)]);
    }
  }
  for (int j = 0; j < out.height(); ++j) {
    uint8_t* o = out.row(j);
    const int64_t py = ys[size_t(j)];
    if (!inside(py >> 8, h)) {
      std::memset(o, 0, out.pitch());
      continue;
    }
    if (!offsets.empty() && (py >> 8) < h - 1) {
      in.kernels->bilinear_row(o, in.src.row(int(py >> 8)), in.src.row(int(py >> 8) + 1),
                               offsets.data(), fx.data(), fractions[size_t(py & 255)],
                               offsets.size());
      continue;
    }
    for (int i = 0; i < out.width(); ++i) {
      const int64_t px = xs[size_t(i)];
      uint8_t* q = o + i * 4;
      if (!inside(px >> 8, w)) {
        std::memset(q, 0, 4);
        continue;
      }
      if (!supersampled) {
        bilinear_sample(fetch, w, px, py, fractions, q);
        continue;
      }
      // The second sample row falls back to the first below the last source row.
      const int64_t py2 = inside(yh[size_t(j)] >> 8, h) ? yh[size_t(j)] : py;
      std::array<std::array<uint8_t, 4>, 4> s{};
      bilinear_sample(fetch, w, px, py, fractions, s[0].data());
      bilinear_sample(fetch, w, xh[size_t(i)], py, fractions, s[1].data());
      bilinear_sample(fetch, w, px, py2, fractions, s[2].data());
      bilinear_sample(fetch, w, xh[size_t(i)], py2, fractions, s[3].data());
      for (size_t c = 0; c < 4; ++c) {
        const int top = (s[0][c] + s[1][c] + 1) >> 1, bottom = (s[2][c] + s[3][c] + 1) >> 1;
        q[c] = uint8_t((top + bottom + 1) >> 1);
      }
    }
  }
}

const std::array<int, 513>& kernel_table() {
  static const std::array<int, 513> table = [] {
    std::array<int, 513> t{};
    for (int i = 0; i <= 512; ++i) {
      const double x = i / 256.0;
      const double k = x <= 1 ? 1 - 2 * x * x + x * x * x : 4 - 8 * x + 5 * x * x - x * x * x;
      t[size_t(i)] = int(std::trunc(k * 256));
    }
    return t;
  }();
  return table;
}

void bicubic(const ResizeInput& in, PixelBuffer& out) {
  const Fetch fetch{in.src};
  const int w = in.src.width(), h = in.src.height();
  const auto& kernel = kernel_table();
  const int64_t x0 = in.fine.x0 / 100, y0 = in.fine.y0 / 100;
  const int64_t rw = in.fine.x1 / 100 - x0 + 1, rh = in.fine.y1 / 100 - y0 + 1;
  auto positions = [](int64_t start, int64_t span, int count) {
    std::vector<int64_t> p(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) p[size_t(i)] = start * 256 + int64_t(i) * span * 256 / count;
    return p;
  };
  const auto xs = positions(x0, rw, out.width());
  const auto ys = positions(y0, rh, out.height());
  for (int j = 0; j < out.height(); ++j) {
    uint8_t* o = out.row(j);
    const int64_t iy = ys[size_t(j)] >> 8, fy = ys[size_t(j)] & 255;
    for (int i = 0; i < out.width(); ++i) {
      const int64_t ix = xs[size_t(i)] >> 8, fx = xs[size_t(i)] & 255;
      uint8_t* q = o + i * 4;
      if (!inside(ix, w) || !inside(iy, h)) {
        std::memset(q, 0, 4);
        continue;
      }
      std::array<int64_t, 4> sum{};
      int64_t weights = 0;
      for (int my = -1; my <= 2; ++my) {
        const int ky = kernel[size_t(std::abs(my * 256 - fy))];
        for (int mx = -1; mx <= 2; ++mx) {
          // Taps beyond a row's ends read the neighbouring row; only the buffer's ends cut.
          const int64_t index = (iy + my) * w + ix + mx;
          if (index < 0 || index >= int64_t(w) * h) continue;
          const int64_t weight = int64_t(ky) * kernel[size_t(std::abs(mx * 256 - fx))] / 256;
          const uint8_t* p = fetch(index);
          for (size_t c = 0; c < 4; ++c) sum[c] += weight * p[c];
          weights += weight;
        }
      }
      if (weights == 0) weights = 1;
      for (size_t c = 0; c < 4; ++c) q[c] = uint8_t(std::clamp<int64_t>(sum[c] / weights, 0, 255));
    }
  }
}

// The taps of one Lanczos output index: the first source index and one weight per tap.
struct LanczosTaps {
  std::vector<int> index;
  std::vector<int64_t> weight;
};

std::vector<LanczosTaps> lanczos_taps(int old_size, int new_size) {
  constexpr double kPi = 3.1415927410125732;
  const double s = (old_size == 1 || new_size == 1) ? double(new_size) / old_size
                                                    : double(new_size - 1) / (old_size - 1);
  const double r = 2 / s;
  auto sinc = [&](double x) { return x == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x); };
  auto lanczos = [&](double x) { return std::abs(x) < 2 ? sinc(x) * sinc(x / 2) : 0.0; };
  std::vector<LanczosTaps> taps(static_cast<size_t>(new_size));
  for (int i = 0; i < new_size; ++i) {
    const double c = i / s;
    for (int64_t k = int64_t(std::floor(c - r)); k <= int64_t(std::ceil(c + r)); ++k) {
      int64_t m = k < 0 ? -k : (k >= old_size ? 2 * int64_t(old_size) - k - 1 : k);
      m = std::clamp<int64_t>(m, 0, old_size - 1);  // a mirror of a tiny image can overshoot
      taps[size_t(i)].index.push_back(int(m));
      taps[size_t(i)].weight.push_back(
          int64_t(std::trunc(lanczos((c - double(k)) * s) * s * 65536)));
    }
  }
  return taps;
}

void lanczos_line(const uint8_t* s, size_t s_stride, uint8_t* d, size_t d_stride,
                  const std::vector<LanczosTaps>& taps) {
  for (size_t i = 0; i < taps.size(); ++i) {
    std::array<int64_t, 4> sum{};
    int64_t total = 0;
    for (size_t t = 0; t < taps[i].index.size(); ++t) {
      const uint8_t* p = s + size_t(taps[i].index[t]) * s_stride;
      const int64_t w = taps[i].weight[t];
      for (size_t c = 0; c < 4; ++c) sum[c] += w * p[c];
      total += w;
    }
    uint8_t* o = d + i * d_stride;
    const int64_t divisor = total + 1 == 0 ? 1 : total + 1;
    for (size_t c = 0; c < 3; ++c) o[c] = uint8_t(std::clamp<int64_t>(sum[c] / divisor, 0, 255));
    const int64_t a = sum[3] / divisor;
    o[3] = uint8_t(a < 0 ? 0 : (a > 252 ? 255 : a));
  }
}

void lanczos(const ResizeInput& in, PixelBuffer& out) {
  const int ow = in.src.width(), oh = in.src.height(), nw = out.width(), nh = out.height();
  const auto horizontal = lanczos_taps(ow, nw);
  const auto vertical = lanczos_taps(oh, nh);
  std::vector<uint8_t> temp(size_t(nw) * size_t(oh) * 4);
  for (int y = 0; y < oh; ++y)
    lanczos_line(in.src.row(y), 4, temp.data() + size_t(y) * size_t(nw) * 4, 4, horizontal);
  for (int x = 0; x < nw; ++x)
    lanczos_line(temp.data() + size_t(x) * 4, size_t(nw) * 4, out.data() + size_t(x) * 4,
                 out.pitch(), vertical);
}

}  // namespace

int bicubic_kernel(int distance256) {
  return kernel_table()[size_t(distance256)];
}

void resize_image(int method, const ResizeInput& in, PixelBuffer& out) {
  switch (method) {
    case int(ResizeMethod::nearest):
      nearest(in, out);
      break;
    case int(ResizeMethod::bilinear):
      bilinear(in, out, false);
      break;
    case int(ResizeMethod::supersampled):
      bilinear(in, out, true);
      break;
    case int(ResizeMethod::bicubic):
      bicubic(in, out);
      break;
    case int(ResizeMethod::lanczos):
      lanczos(in, out);
      break;
    default:
      break;
  }
}

}  // namespace kestro::graphics

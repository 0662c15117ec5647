// The five resize methods. Source positions are tabulated once per output column and row, then
// every pixel is produced with integer or fixed-point arithmetic only.
#include "graphics/resize.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "graphics/effect_kernels.h"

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
  // The positions only grow (or only shrink), so the columns inside the picture are one run.
  int first = 0;
  while (first < out.width() && !inside(columns[size_t(first)], in.src.width())) ++first;
  int end = first;
  while (end < out.width() && inside(columns[size_t(end)], in.src.width())) ++end;
  std::vector<uint32_t> offsets;
  if (in.kernels)
    for (int i = first; i < end; ++i) offsets.push_back(uint32_t(columns[size_t(i)]) * 4);
  run_rows(in.workers, out.height(), int64_t(out.width()) * out.height(), [&](int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
      const int64_t sy = y0 + ((j * step_y) >> 16);
      uint8_t* o = out.row(j);
      if (!inside(sy, in.src.height())) {
        std::memset(o, 0, out.pitch());
        continue;
      }
      const uint8_t* s = in.src.row(int(sy));
      if (in.kernels) {
        std::memset(o, 0, size_t(first) * 4);
        in.kernels->effects->gather(o + size_t(first) * 4, s, offsets.data(), offsets.size());
        std::memset(o + size_t(end) * 4, 0, size_t(out.width() - end) * 4);
        continue;
      }
      for (int i = 0; i < out.width(); ++i) {
        const int64_t sx = columns[size_t(i)];
        if (inside(sx, in.src.width()))
          std::memcpy(o + i * 4, s + sx * 4, 4);
        else
          std::memset(o + i * 4, 0, 4);
      }
    }
  });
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

// One supersampled output pixel through the per-pixel samples.
void supersampled_pixel(const Fetch& fetch, int w, int64_t px, int64_t pxh, int64_t py, int64_t py2,
                        const std::array<uint8_t, 256>& fractions, uint8_t* q) {
  std::array<std::array<uint8_t, 4>, 4> s{};
  bilinear_sample(fetch, w, px, py, fractions, s[0].data());
  bilinear_sample(fetch, w, pxh, py, fractions, s[1].data());
  bilinear_sample(fetch, w, px, py2, fractions, s[2].data());
  bilinear_sample(fetch, w, pxh, py2, fractions, s[3].data());
  for (size_t c = 0; c < 4; ++c) {
    const int top = (s[0][c] + s[1][c] + 1) >> 1, bottom = (s[2][c] + s[3][c] + 1) >> 1;
    q[c] = uint8_t((top + bottom + 1) >> 1);
  }
}

// The horizontal step of a source row for every output column, kept for the output rows that
// share the row: an output row blends two of them, and neighbouring output rows mostly share
// one or both (the results are those of the per-pixel formula, which takes the horizontal step
// first as well).
class ColumnRows {
 public:
  ColumnRows(const EffectKernels& k, const PixelBuffer& src, const std::vector<uint32_t>& offsets,
             const std::vector<uint32_t>& weights)
      : k_(k), src_(src), offsets_(offsets), weights_(weights) {
    for (Slot& s : slots_) s.pixels.resize(offsets.size() * 4);
  }
  // The row of source row y, computed unless held; never evicts the row `keep`.
  const uint8_t* get(int y, int keep) {
    for (Slot& s : slots_)
      if (s.y == y) return s.pixels.data();
    Slot& s = slots_[0].y == keep ? slots_[1] : slots_[0];
    k_.bilinear_columns(s.pixels.data(), src_.row(y), offsets_.data(), weights_.data(),
                        offsets_.size());
    s.y = y;
    return s.pixels.data();
  }

 private:
  struct Slot {
    int y = -1;
    std::vector<uint8_t> pixels;
  };
  const EffectKernels& k_;
  const PixelBuffer& src_;
  const std::vector<uint32_t>& offsets_;
  const std::vector<uint32_t>& weights_;
  std::array<Slot, 2> slots_;
};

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
  auto all_inside = [&](const std::vector<int64_t>& v) {
    return std::all_of(v.begin(), v.end(), [&](int64_t x) { return inside(x >> 8, w); });
  };
  // With every column inside the picture, each row above the last one goes through the kernels:
  // their reads of the next row and the next pixel stay inside the buffer.
  const bool rows_by_kernel = in.kernels && all_inside(xs) && (!supersampled || all_inside(xh));
  std::vector<uint32_t> offsets, offsets_h, weights;
  std::vector<uint8_t> fx, fx_h;
  if (rows_by_kernel) {
    for (size_t i = 0; i < xs.size(); ++i) {
      offsets.push_back(uint32_t(xs[i] >> 8) * 4);
      fx.push_back(fractions[size_t(xs[i] & 255)]);
      weights.push_back(uint32_t(256 - fx.back()) | uint32_t(fx.back()) << 16);
      if (supersampled) {
        offsets_h.push_back(uint32_t(xh[i] >> 8) * 4);
        fx_h.push_back(fractions[size_t(xh[i] & 255)]);
      }
    }
  }
  const size_t row_bytes = out.pitch();
  run_rows(in.workers, out.height(), int64_t(out.width()) * out.height(), [&](int j0, int j1) {
    std::optional<ColumnRows> column_rows;
    std::vector<uint8_t> samples;
    if (rows_by_kernel && !supersampled)
      column_rows.emplace(*in.kernels->effects, in.src, offsets, weights);
    if (rows_by_kernel && supersampled) samples.resize(row_bytes * 4);
    for (int j = j0; j < j1; ++j) {
      uint8_t* o = out.row(j);
      const int64_t py = ys[size_t(j)];
      if (!inside(py >> 8, h)) {
        std::memset(o, 0, row_bytes);
        continue;
      }
      // The second sample row falls back to the first below the last source row.
      const int64_t py2 = supersampled && inside(yh[size_t(j)] >> 8, h) ? yh[size_t(j)] : py;
      const int y = int(py >> 8), y2 = int(py2 >> 8);
      if (column_rows && y < h - 1) {
        const uint8_t* bottom = column_rows->get(y + 1, y);
        const uint8_t* top = column_rows->get(y, y + 1);
        in.kernels->effects->lerp_rows(o, top, bottom, fractions[size_t(py & 255)], row_bytes);
        continue;
      }
      if (!samples.empty() && y < h - 1 && y2 < h - 1) {
        uint8_t* s = samples.data();
        const size_t n = offsets.size();
        const BilinearRowFn row = in.kernels->bilinear_row;
        const int fy = fractions[size_t(py & 255)], fy2 = fractions[size_t(py2 & 255)];
        row(s, in.src.row(y), in.src.row(y + 1), offsets.data(), fx.data(), fy, n);
        row(s + row_bytes, in.src.row(y), in.src.row(y + 1), offsets_h.data(), fx_h.data(), fy, n);
        row(s + 2 * row_bytes, in.src.row(y2), in.src.row(y2 + 1), offsets.data(), fx.data(), fy2,
            n);
        row(s + 3 * row_bytes, in.src.row(y2), in.src.row(y2 + 1), offsets_h.data(), fx_h.data(),
            fy2, n);
        in.kernels->effects->average4(o, s, s + row_bytes, s + 2 * row_bytes, s + 3 * row_bytes,
                                      row_bytes);
        continue;
      }
      for (int i = 0; i < out.width(); ++i) {
        const int64_t px = xs[size_t(i)];
        uint8_t* q = o + i * 4;
        if (!inside(px >> 8, w))
          std::memset(q, 0, 4);
        else if (!supersampled)
          bilinear_sample(fetch, w, px, py, fractions, q);
        else
          supersampled_pixel(fetch, w, px, xh[size_t(i)], py, py2, fractions, q);
      }
    }
  });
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

void bicubic_pixel(const Fetch& fetch, int w, int64_t ix, int64_t fx, int64_t iy, int64_t fy,
                   uint8_t* q) {
  const auto& kernel = kernel_table();
  std::array<int64_t, 4> sum{};
  int64_t weights = 0;
  for (int my = -1; my <= 2; ++my) {
    const int ky = kernel[size_t(std::abs(my * 256 - fy))];
    for (int mx = -1; mx <= 2; ++mx) {
      // Taps beyond a row's ends read the neighbouring row; only the buffer's ends cut.
      const int64_t index = (iy + my) * w + ix + mx;
      if (index < 0 || index >= fetch.count) continue;
      const int64_t weight = int64_t(ky) * kernel[size_t(std::abs(mx * 256 - fx))] / 256;
      const uint8_t* p = fetch(index);
      for (size_t c = 0; c < 4; ++c) sum[c] += weight * p[c];
      weights += weight;
    }
  }
  if (weights == 0) weights = 1;
  for (size_t c = 0; c < 4; ++c) q[c] = uint8_t(std::clamp<int64_t>(sum[c] / weights, 0, 255));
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
  // The kernels take the columns whose 16 taps all lie in the buffer: their offsets from the
  // top-left tap and their four column weights.
  std::vector<int32_t> offsets, kx;
  if (in.kernels) {
    for (int64_t x : xs) {
      offsets.push_back(int32_t(std::clamp<int64_t>((x >> 8) - 1, -1, w)) * 4);
      for (int mx = -1; mx <= 2; ++mx) kx.push_back(kernel[size_t(std::abs(mx * 256 - (x & 255)))]);
    }
  }
  run_rows(in.workers, out.height(), int64_t(out.width()) * out.height(), [&](int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
      uint8_t* o = out.row(j);
      const int64_t iy = ys[size_t(j)] >> 8, fy = ys[size_t(j)] & 255;
      int32_t ky[4];
      for (int my = -1; my <= 2; ++my) ky[my + 1] = kernel[size_t(std::abs(my * 256 - fy))];
      for (int i = 0; i < out.width();) {
        const int64_t ix = xs[size_t(i)] >> 8, fx = xs[size_t(i)] & 255;
        uint8_t* q = o + i * 4;
        auto whole = [&](int64_t c) {
          return inside(c, w) && (iy - 1) * w + c - 1 >= 0 && (iy + 2) * w + c + 2 < fetch.count;
        };
        if (!inside(ix, w) || !inside(iy, h)) {
          std::memset(q, 0, 4);
          ++i;
        } else if (in.kernels && whole(ix)) {
          int end = i + 1;
          while (end < out.width() && whole(xs[size_t(end)] >> 8)) ++end;
          in.kernels->effects->bicubic(q, in.src.row(int(iy - 1)), in.src.pitch(),
                                       &offsets[size_t(i)], &kx[size_t(i) * 4], ky,
                                       size_t(end - i));
          i = end;
        } else {
          bicubic_pixel(fetch, w, ix, fx, iy, fy, q);
          ++i;
        }
      }
    }
  });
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

// A Lanczos pass as tables for the kernels: every output index with the same number of taps
// (zero weights fill the short ones), byte offsets or row numbers, 32-bit weights and divisors.
// Empty when a sum could leave 32 bits (scales far above those of a game's pictures).
struct LanczosTable {
  int taps = 0;
  std::vector<uint32_t> index;
  std::vector<int32_t> weight;
  std::vector<int32_t> divisor;
};

LanczosTable lanczos_table(const std::vector<LanczosTaps>& taps, uint32_t unit) {
  LanczosTable t;
  for (const LanczosTaps& one : taps) t.taps = std::max(t.taps, int(one.index.size()));
  for (const LanczosTaps& one : taps) {
    int64_t magnitude = 0, total = 0;
    for (size_t k = 0; k < size_t(t.taps); ++k) {
      const bool real = k < one.index.size();
      const int64_t weight = real ? one.weight[k] : 0;
      magnitude += std::abs(weight);
      total += weight;
      t.index.push_back(real ? uint32_t(one.index[k]) * unit : 0);
      t.weight.push_back(int32_t(std::clamp<int64_t>(weight, INT32_MIN, INT32_MAX)));
    }
    if (magnitude * 255 > INT32_MAX || total + 1 > INT32_MAX || total + 1 < INT32_MIN) return {};
    t.divisor.push_back(int32_t(total + 1 == 0 ? 1 : total + 1));
  }
  return t;
}

void lanczos(const ResizeInput& in, PixelBuffer& out) {
  const int ow = in.src.width(), oh = in.src.height(), nw = out.width(), nh = out.height();
  const auto horizontal = lanczos_taps(ow, nw);
  const auto vertical = lanczos_taps(oh, nh);
  std::vector<uint8_t> temp(size_t(nw) * size_t(oh) * 4);
  const size_t temp_pitch = size_t(nw) * 4;
  LanczosTable across, down;
  if (in.kernels) {
    across = lanczos_table(horizontal, 4);
    down = lanczos_table(vertical, 1);
  }
  if (!across.divisor.empty() && !down.divisor.empty()) {
    const EffectKernels& k = *in.kernels->effects;
    run_rows(in.workers, oh, int64_t(nw) * oh, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y)
        k.lanczos_row(temp.data() + size_t(y) * temp_pitch, in.src.row(y), across.index.data(),
                      across.weight.data(), across.taps, across.divisor.data(), size_t(nw));
    });
    run_rows(in.workers, nh, int64_t(nw) * nh, [&](int j0, int j1) {
      std::vector<int32_t> sum(temp_pitch);
      for (int j = j0; j < j1; ++j) {
        std::fill(sum.begin(), sum.end(), 0);
        for (size_t t = size_t(j) * size_t(down.taps); t < size_t(j + 1) * size_t(down.taps); ++t)
          if (down.weight[t] != 0)
            k.accumulate(sum.data(), temp.data() + down.index[t] * temp_pitch, down.weight[t],
                         temp_pitch);
        k.lanczos_store(out.row(j), sum.data(), down.divisor[size_t(j)], size_t(nw));
      }
    });
    return;
  }
  for (int y = 0; y < oh; ++y)
    lanczos_line(in.src.row(y), 4, temp.data() + size_t(y) * temp_pitch, 4, horizontal);
  for (int x = 0; x < nw; ++x)
    lanczos_line(temp.data() + size_t(x) * 4, temp_pitch, out.data() + size_t(x) * 4, out.pitch(),
                 vertical);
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

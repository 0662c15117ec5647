// The rectangle filters: colour filters, blurs, distortions and flips. Each works on a copy of the
// rectangle, since every one of them reads only inside it (blur taps and wave sources are clamped
// into it).
#include "graphics/pixel_filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/blend_tables.h"
#include "graphics/effect_kernels.h"

namespace kestro::graphics {

namespace {

// Runs one filter per call: apply_filter copies the requested rectangle into a packed Plane,
// changes that plane and writes its rows to the output, leaving the source untouched. With kernels
// given, the six colour filters run as row functions and return early; everything else goes
// through the switch, where the blurs choose between a per-pixel form and a row-kernel form. Both
// forms must give the same bytes, so a change to window, rounding or weights in one has to be made
// in the other. Filters that fetch from elsewhere in the rectangle read one plane and write
// another. The caller's random engine is the only state that lasts between calls.
constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

uint8_t clamp_byte(int64_t v) {
  return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

// Rounds the quotient down where C++ division truncates towards zero, by taking one off when there
// is a remainder and the signs differ: -7 / 4 truncates to -1 with remainder -3, so the result is
// -2. b must not be zero.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A w x h image as plain bytes (pitch w * 4), the working form of the filters.
struct Plane {
  // px holds exactly w * h * 4 bytes with no padding between rows, which lets the colour filters
  // treat several rows as one run of pixels.
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  uint8_t* at(int x, int y) { return px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4; }
  const uint8_t* at(int x, int y) const {
    return px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
  }
};

Plane copy_rect(const PixelBuffer& src, const Rect& r) {
  Plane p;
  // The corners are inclusive, hence the + 1: x0 = 10, x1 = 19 is 10 pixels wide.
  p.w = int(r.x1 - r.x0 + 1);
  p.h = int(r.y1 - r.y0 + 1);
  p.px.resize(size_t(p.w) * size_t(p.h) * 4);
  for (int y = 0; y < p.h; ++y)
    std::memcpy(p.at(0, y), src.row(int(r.y0) + y) + r.x0 * 4, size_t(p.w) * 4);
  return p;
}

// The mean of the pixels at offsets -r..r that lie on the line (a sliding sum), along a line of
// n pixels `stride` bytes apart. Without `alpha` every pixel keeps its own alpha byte.
void mean_line(const uint8_t* s, uint8_t* d, int n, size_t stride, int r, bool alpha) {
  std::array<int64_t, 4> sum{};
  // The window starts empty (hi just below lo), so the first pixel loads its whole window through
  // the same loop that later adds one pixel at a time. Each pixel enters once and leaves at most
  // once, so the cost does not grow with r.
  int lo = 0, hi = -1;  // the window now summed
  const int channels = alpha ? 4 : 3;
  for (int i = 0; i < n; ++i) {
    const int want_lo = std::max(0, i - r), want_hi = std::min(n - 1, i + r);
    while (hi < want_hi) {
      ++hi;
      for (int c = 0; c < channels; ++c) sum[size_t(c)] += s[size_t(hi) * stride + size_t(c)];
    }
    // Leaving pixels are read from s a second time, so d must not be the same line: an averaged
    // value would be subtracted in place of the one that was added.
    while (lo < want_lo) {
      for (int c = 0; c < channels; ++c) sum[size_t(c)] -= s[size_t(lo) * stride + size_t(c)];
      ++lo;
    }
    // The divisor is the number of pixels really in the window, so edges do not darken. With n = 5
    // and r = 2, pixel 0 averages 3 pixels (0..2) and pixel 2 averages all 5.
    const int64_t count = hi - lo + 1;
    uint8_t* o = d + size_t(i) * stride;
    for (int c = 0; c < channels; ++c) o[c] = uint8_t(sum[size_t(c)] / count);
    if (!alpha) o[3] = s[size_t(i) * stride + 3];
  }
}

// The weighted sum of the taps, tap positions clamped onto the line, over the sum of the weights.
void weighted_line(const uint8_t* s, uint8_t* d, int n, size_t stride, const std::vector<int>& taps,
                   int total) {
  const int r = int(taps.size() / 2);
  for (int i = 0; i < n; ++i) {
    std::array<int64_t, 4> sum{};
    for (int k = -r; k <= r; ++k) {
      const int weight = taps[size_t(k + r)];
      if (weight == 0) continue;
      // Taps beyond an end count the end pixel again, so the weights used add up to total at every
      // position. That keeps the quotient within 0..255; mean_line shortens its window instead.
      const uint8_t* p = s + size_t(std::clamp(i + k, 0, n - 1)) * stride;
      for (size_t c = 0; c < 4; ++c) sum[c] += int64_t(weight) * p[c];
    }
    uint8_t* o = d + size_t(i) * stride;
    for (size_t c = 0; c < 4; ++c) o[c] = uint8_t(sum[c] / total);
  }
}

enum class Axis { horizontal, vertical };

// Calls line once per row or column with its first source and destination byte, its length in
// pixels and the byte step between neighbours. b must already have the size of a.
template <typename Line>
void pass(const Plane& a, Plane& b, Axis axis, Line line) {
  if (axis == Axis::horizontal) {
    for (int y = 0; y < a.h; ++y) line(a.at(0, y), b.at(0, y), a.w, size_t(4));
  } else {
    for (int x = 0; x < a.w; ++x) line(a.at(x, 0), b.at(x, 0), a.h, size_t(a.w) * 4);
  }
}

void box_pass(Plane& p, Axis axis, int r, bool alpha) {
  // The copy provides a plane of the right size to write into; p stays unchanged as the source
  // until the pass is done.
  Plane t = p;
  pass(p, t, axis, [&](const uint8_t* s, uint8_t* d, int n, size_t stride) {
    mean_line(s, d, n, stride, r, alpha);
  });
  p = std::move(t);
}

void weighted_blur(Plane& p, int r) {
  const std::vector<int> taps = weighted_blur_taps(r);
  int total = 0;
  for (int t : taps) total += t;
  // The second pass reads the result of the first, so two line passes give a two-dimensional blur
  // at 2 * (2r + 1) taps per pixel instead of (2r + 1) squared.
  for (Axis axis : {Axis::horizontal, Axis::vertical}) {
    Plane t = p;
    pass(p, t, axis, [&](const uint8_t* s, uint8_t* d, int n, size_t stride) {
      weighted_line(s, d, n, stride, taps, total);
    });
    p = std::move(t);
  }
}

// The vertical passes start their sums afresh in every band: bands of a quarter of the rows
// per worker keep that cost small.
int band_rows(const FilterInput& in, int rows) {
  // With 4 workers, 800 rows give bands of 50. The lower bound of 1 matters for short images: 10
  // rows / 16 would be 0.
  return in.workers ? std::max(1, rows / (in.workers->count() * 4)) : 0;
}

// The box pass through the effect rows: a row's window sums come from its prefix sums, a
// column's from sums that slide down the band. The integer sums equal those of mean_line, so the
// bytes do too.
void box_pass(const FilterInput& in, Plane& p, Axis axis, int r, bool alpha) {
  const EffectKernels& k = *in.kernels->effects;
  Plane t = p;  // holds every pixel's own alpha for the passes without alpha
  const bool keep = !alpha;
  const size_t bytes = size_t(p.w) * 4;
  if (axis == Axis::horizontal) {
    run_rows(in.workers, p.h, int64_t(p.w) * p.h, [&](int y0, int y1) {
      // One zero pixel leads the prefix sums, so the sum of pixels lo..hi is prefix[hi + 1] -
      // prefix[lo] for each channel, even when lo is 0.
      std::vector<int32_t> prefix(bytes + 4);
      // Pixels first..last - 1 have full windows and share one divisor, so a single call handles
      // them. For w = 10 and r = 2 that is pixels 2..7, each over 5 pixels. For w = 3 and r = 2
      // both bounds are 2, there is no such run, and each pixel is divided by its own count.
      const int first = std::min(r, p.w), last = std::max(first, p.w - r);
      for (int y = y0; y < y1; ++y) {
        const uint8_t* s = p.at(0, y);
        for (size_t i = 0; i < bytes; ++i) prefix[i + 4] = prefix[i] + s[i];
        uint8_t* d = t.at(0, y);
        for (int i = 0; i < p.w;) {
          if (i == first && first < last) {  // every window wholly inside the line
            k.divide(d + size_t(i) * 4, &prefix[size_t(i + r + 1) * 4], &prefix[size_t(i - r) * 4],
                     2 * r + 1, size_t(last - first) * 4, keep);
            i = last;
            continue;
          }
          const int lo = std::max(0, i - r), hi = std::min(p.w - 1, i + r);
          k.divide(d + size_t(i) * 4, &prefix[size_t(hi + 1) * 4], &prefix[size_t(lo) * 4],
                   hi - lo + 1, 4, keep);
          ++i;
        }
      }
    });
  } else {
    run_rows(
        in.workers, p.h, int64_t(p.w) * p.h,
        [&](int y0, int y1) {
          std::vector<int32_t> sum(bytes);
          // A band cannot use the sums of the band above, which may be running on another thread,
          // so it starts with an empty window and its first row loads everything: y0 = 100 with r
          // = 10 adds rows 90..110. Bands read p and write only their own rows of t.
          int lo = std::max(0, y0 - r), hi = lo - 1;
          for (int y = y0; y < y1; ++y) {
            const int want_lo = std::max(0, y - r), want_hi = std::min(p.h - 1, y + r);
            while (hi < want_hi) k.accumulate(sum.data(), p.at(0, ++hi), 1, bytes);
            while (lo < want_lo) k.accumulate(sum.data(), p.at(0, lo++), -1, bytes);
            k.divide(t.at(0, y), sum.data(), nullptr, hi - lo + 1, bytes, keep);
          }
        },
        band_rows(in, p.h));
  }
  p = std::move(t);
}

// The weighted blur with alpha through the effect rows: every tap weighs a whole row (a row
// widened by its clamped end pixels for the horizontal pass) into the sums.
void weighted_blur(const FilterInput& in, Plane& p, int r) {
  const EffectKernels& k = *in.kernels->effects;
  const std::vector<int> taps = weighted_blur_taps(r);
  int total = 0;
  for (int t : taps) total += t;
  const size_t bytes = size_t(p.w) * 4;
  for (Axis axis : {Axis::horizontal, Axis::vertical}) {
    Plane t = p;
    run_rows(in.workers, p.h, int64_t(p.w) * p.h, [&](int y0, int y1) {
      // 32 bits are enough for the largest radius apply_filter passes: at 256 the taps add up to
      // 129 * 512 + 2 * 511 = 67070, and times 255 that is about 17.1 million.
      std::vector<int32_t> sum(bytes);
      std::vector<uint8_t> wide(axis == Axis::horizontal ? (size_t(p.w) + 2 * size_t(r)) * 4 : 0);
      for (int y = y0; y < y1; ++y) {
        std::fill(sum.begin(), sum.end(), 0);
        if (axis == Axis::horizontal) {
          // Entry j holds pixel j - r clamped into the row, so the row shifted by tap offset o
          // starts at entry o + r and can be summed in one call without edge checks.
          for (int j = 0; j < p.w + 2 * r; ++j)
            std::memcpy(&wide[size_t(j) * 4], p.at(std::clamp(j - r, 0, p.w - 1), y), 4);
          for (int o = -r; o <= r; ++o)
            if (taps[size_t(o + r)] != 0)
              k.accumulate(sum.data(), &wide[size_t(o + r) * 4], taps[size_t(o + r)], bytes);
        } else {
          for (int o = -r; o <= r; ++o)
            if (taps[size_t(o + r)] != 0)
              k.accumulate(sum.data(), p.at(0, std::clamp(y + o, 0, p.h - 1)), taps[size_t(o + r)],
                           bytes);
        }
        // Divides by the full weight, as clamped taps always use all of it. Passing false lets the
        // alpha byte be averaged along with the colours.
        k.divide(t.at(0, y), sum.data(), nullptr, total, bytes, false);
      }
    });
    p = std::move(t);
  }
}

// Blurs through the plain per-pixel code or the effect rows.
void box(const FilterInput& in, Plane& p, Axis axis, int r, bool alpha) {
  if (in.kernels)
    box_pass(in, p, axis, r, alpha);
  else
    box_pass(p, axis, r, alpha);
}

template <typename F>
void each_pixel(Plane& p, F f) {
  for (size_t i = 0; i < p.px.size(); i += 4) f(p.px.data() + i);
}

void sepia(uint8_t* px) {
  // The weights add up to 1024, so c is the weighted brightness scaled by 2^20. It is computed
  // before any byte is overwritten. White gives 210, 254 and 255 (the last capped from 272); black
  // gives 0, 0 and 17. Alpha is left alone.
  const int64_t c = (117 * int64_t(px[0]) + 601 * int64_t(px[1]) + 306 * int64_t(px[2])) * 1024;
  px[0] = uint8_t(std::max<int64_t>(0, (c - 46347025) / (1 << 20)));
  px[1] = uint8_t(std::max<int64_t>(0, (c - 287585) / (1 << 20)));
  px[2] = uint8_t(std::min<int64_t>(255, (c + 18748416) >> 20));
}

void mosaic(Plane& p, const Rect& r, int64_t size) {
  // Block corners lie on a grid through the rectangle's centre; blocks cut by the edges are
  // blocks of their own.
  const int64_t n = std::max<int64_t>(1, size);
  const int64_t ax = (r.x1 + 1) / 2 - r.x0, ay = (r.y1 + 1) / 2 - r.y0;
  // Starts at the last grid line at or before 0, so the first block may begin outside and is cut
  // by the max below. With ay = 50 and n = 16, floor_div(-50, 16) is -4, the block starts at -14
  // and covers rows 0 and 1.
  for (int64_t by = ay + floor_div(-ay, n) * n; by < p.h; by += n) {
    const int y0 = int(std::max<int64_t>(0, by)), y1 = int(std::min<int64_t>(p.h - 1, by + n - 1));
    for (int64_t bx = ax + floor_div(-ax, n) * n; bx < p.w; bx += n) {
      const int x0 = int(std::max<int64_t>(0, bx)),
                x1 = int(std::min<int64_t>(p.w - 1, bx + n - 1));
      std::array<int64_t, 3> sum{};
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
          for (size_t c = 0; c < 3; ++c) sum[c] += p.at(x, y)[c];
      // The mean is over the pixels left after cutting. Blocks do not overlap and each is summed
      // before it is written, so working in place is sound.
      const int64_t count = int64_t(y1 - y0 + 1) * (x1 - x0 + 1);
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
          for (size_t c = 0; c < 3; ++c) p.at(x, y)[c] = uint8_t(sum[c] / count);
    }
  }
}

// Runs value / 2 passes, each dealing the colours of every 2 x 2 cell out again in a random order.
// Pass k starts its cells at (k, k), so colours can travel across the cell borders of the previous
// pass. Values below 2 change nothing.
void shuffle(Plane& p, int64_t value, std::minstd_rand* random) {
  static constexpr std::array<std::array<uint8_t, 4>, 24> kPermutations = [] {
    std::array<std::array<uint8_t, 4>, 24> all{};
    // next_permutation reaches all 24 orders only when it starts from the sorted one.
    std::array<uint8_t, 4> order = {0, 1, 2, 3};
    size_t i = 0;
    do all[i++] = order;
    while (std::next_permutation(order.begin(), order.end()));
    return all;
  }();
  // Default-seeded, so without a caller's engine each call repeats the same pattern. With one,
  // every cell advances it by a draw.
  std::minstd_rand fallback;
  std::minstd_rand& rng = random ? *random : fallback;
  const int64_t passes = value / 2;
  for (int64_t k = 0; k < passes; ++k) {
    // Stops once the shifted grid has no room for a 2 x 2 cell, which also keeps the cell counts
    // below from reaching zero.
    if (k + 1 >= p.w || k + 1 >= p.h) break;
    const int o = int(k);
    const int bw = (p.w - o) / 2, bh = (p.h - o) / 2;
    for (int n = 0; n < bw * bh; ++n) {
      // Odd passes visit the cells from last to first. Cells within a pass are disjoint, so the
      // direction only decides which draw each one gets.
      const int m = (k % 2 == 0) ? n : bw * bh - 1 - n;
      const int x = o + (m % bw) * 2, y = o + (m / bw) * 2;
      std::array<uint8_t*, 4> cell = {p.at(x, y), p.at(x + 1, y), p.at(x, y + 1),
                                      p.at(x + 1, y + 1)};
      // The colours are saved first because the cell is overwritten while it is dealt. Three bytes
      // are copied, so alpha stays in place.
      std::array<std::array<uint8_t, 3>, 4> colours{};
      for (size_t c = 0; c < 4; ++c) std::memcpy(colours[c].data(), cell[c], 3);
      const auto& perm = kPermutations[size_t(rng() % 24)];
      for (size_t c = 0; c < 4; ++c) std::memcpy(cell[c], colours[perm[c]].data(), 3);
    }
  }
}

void waves(const Plane& a, Plane& p, const Rect& r, int64_t amplitude, int64_t phase,
           bool horizontal, bool vertical) {
  // Rows shift sideways and columns shift up or down; a direction that is off keeps its zero
  // shifts, so one copy loop serves all three wave filters.
  std::vector<int> shift_x(size_t(a.h), 0), shift_y(size_t(a.w), 0);
  // The angle in degrees is the row's position in the source image plus phase, so the wave does
  // not depend on where the rectangle begins. Amplitude 10 at 45 degrees shifts by 7 (7.07
  // truncated). The clamp comes before the conversion because a double outside the range of int
  // has no defined result.
  for (int j = 0; j < a.h && horizontal; ++j)
    shift_x[size_t(j)] = int(std::clamp<double>(
        std::trunc(double(amplitude) * std::sin(double(r.y0 + j + phase) * kDegreesToRadians)),
        -1e9, 1e9));
  for (int i = 0; i < a.w && vertical; ++i)
    shift_y[size_t(i)] = int(std::clamp<double>(
        std::trunc(double(amplitude) * std::cos(double(r.x0 + i + phase) * kDegreesToRadians)),
        -1e9, 1e9));
  for (int j = 0; j < a.h; ++j)
    for (int i = 0; i < a.w; ++i) {
      const int sx = std::clamp<int64_t>(int64_t(i) + shift_x[size_t(j)], 0, a.w - 1);
      const int sy = std::clamp<int64_t>(int64_t(j) + shift_y[size_t(i)], 0, a.h - 1);
      std::memcpy(p.at(i, j), a.at(sx, sy), 4);
    }
}

void swirl(const Plane& a, Plane& p, int64_t value) {
  const int64_t w = a.w, h = a.h, g = w / 2, hc = h / 2;
  // Slightly more than half the diagonal, so the table reaches past the corners: 6 x 8 has a
  // diagonal of 10 and gives 6 rings, while its farthest pixel is 5 from the centre.
  const int64_t rings = int64_t(std::trunc((std::sqrt(double(w * w + h * h)) + 1) * 0.5 + 1));
  std::vector<std::array<int64_t, 2>> factors(size_t(rings) + 1);
  for (int64_t i = 0; i <= rings; ++i) {
    // The angle falls evenly from value / 10 degrees at the centre to 0 at the last ring: 900
    // turns the centre by 90 degrees and leaves the rim nearly still.
    const double degrees =
        double(value) / 10.0 - double(i) * double(value) / (10.0 * double(rings));
    const double radians = degrees * 0.017453292519444445;
    // Cosine and sine are stored as integers with 256 standing for 1; the >> 8 below removes that
    // scale.
    factors[size_t(i)] = {int64_t(std::trunc(std::cos(radians) * 256)),
                          int64_t(std::trunc(std::sin(radians) * 256))};
  }
  for (int64_t j = 0; j < h; ++j)
    for (int64_t k = 0; k < w; ++k) {
      const int64_t ring = std::min<int64_t>(
          rings, int64_t(std::trunc(std::sqrt(double((k - g) * (k - g) + (j - hc) * (j - hc))))));
      const int64_t c = factors[size_t(ring)][0], s = factors[size_t(ring)][1];
      // Rotates the output pixel's offset from the centre to find its source pixel. Going from
      // output to source fills every output pixel, and sources outside the rectangle take the
      // nearest edge pixel.
      const int64_t x = std::clamp<int64_t>(g + (((hc - j) * s + (k - g) * c) >> 8), 0, w - 1);
      const int64_t y = std::clamp<int64_t>(hc + (((k - g) * s + (j - hc) * c) >> 8), 0, h - 1);
      std::memcpy(p.at(int(k), int(j)), a.at(int(x), int(y)), 4);
    }
}

}  // namespace

std::vector<int> weighted_blur_taps(int radius) {
  std::vector<int> taps(size_t(radius) * 2 + 1);
  for (int k = -radius; k <= radius; ++k) {
    // Weights are 512 up to a quarter of the radius, then halve with each step and are 0 from ten
    // steps on. Radius 8 gives 512 at offsets 0..2, 256 at 3 and 8 at offset 8; radius 256 has its
    // last non-zero tap at 73.
    const int beyond = std::abs(k) - radius / 4;
    taps[size_t(k + radius)] = beyond <= 0 ? 512 : (beyond >= 10 ? 0 : 512 >> beyond);
  }
  return taps;
}

void apply_filter(Filter filter, const FilterInput& in, PixelBuffer& out) {
  Plane p = copy_rect(in.src, in.r);
  // Only the blurs, glow and shadow use this limited value; the other filters take in.p as given.
  // A radius of at least 1 also keeps the tap table valid.
  const int radius = int(std::clamp<int64_t>(in.p, 1, 256));
  if (in.kernels) {
    // -1 marks a filter with no colour row; it falls through to the switch, where the blurs still
    // pick up the kernels.
    const int colour = filter == Filter::saturation   ? int(ColourFilter::saturation)
                       : filter == Filter::tone       ? int(ColourFilter::tone)
                       : filter == Filter::sepia      ? int(ColourFilter::sepia)
                       : filter == Filter::brightness ? int(ColourFilter::brightness)
                       : filter == Filter::threshold  ? int(ColourFilter::threshold)
                       : filter == Filter::negative   ? int(ColourFilter::negative)
                                                      : -1;
    if (colour >= 0) {
      const auto row = in.kernels->effects->colour[colour];
      // Plane rows are contiguous, so a band is passed as one run of pixels and changed in place;
      // bands share no pixels.
      run_rows(in.workers, p.h, int64_t(p.w) * p.h,
               [&](int y0, int y1) { row(p.at(0, y0), size_t(y1 - y0) * size_t(p.w), in.p); });
      for (int y = 0; y < p.h; ++y) std::memcpy(out.row(y), p.at(0, y), size_t(p.w) * 4);
      return;
    }
  }
  switch (filter) {
    case Filter::saturation:
      apply_saturation(p.px.data(), p.px.data(), p.px.size() / 4, int(in.p));
      break;
    case Filter::tone:
      apply_colour_tone(p.px.data(), p.px.data(), p.px.size() / 4, uint32_t(in.p));
      break;
    case Filter::sepia:
      each_pixel(p, sepia);
      break;
    case Filter::brightness:
      each_pixel(p, [&](uint8_t* px) {
        // 128 is neutral: with in.p = 200, 72 is added, so 100 becomes 172 and 200 stops at 255.
        for (int c = 0; c < 3; ++c) px[c] = clamp_byte(int64_t(px[c]) + in.p - 128);
      });
      break;
    case Filter::threshold:
      each_pixel(p, [&](uint8_t* px) {
        // Compares the sum with three times the threshold, which avoids rounding a mean: for in.p
        // = 100, the bytes 99, 100, 100 add up to 299 and give 0.
        const uint8_t v = int64_t(px[0]) + px[1] + px[2] >= 3 * in.p ? 255 : 0;
        px[0] = px[1] = px[2] = v;
      });
      break;
    case Filter::negative:
      each_pixel(p, [](uint8_t* px) {
        for (int c = 0; c < 3; ++c) px[c] = uint8_t(255 - px[c]);
      });
      break;
    case Filter::flip_vertical: {
      // The copy is needed because the upper rows are overwritten before the lower half reads
      // them.
      const Plane a = p;
      for (int y = 0; y < p.h; ++y) std::memcpy(p.at(0, y), a.at(0, p.h - 1 - y), size_t(p.w) * 4);
      break;
    }
    case Filter::flip_horizontal: {
      // Mirrored inside the rectangle, so a smaller rectangle flips its own pixels.
      const Plane a = p;
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) std::memcpy(p.at(x, y), a.at(p.w - 1 - x, y), 4);
      break;
    }
    case Filter::mosaic:
      mosaic(p, in.r, in.p);
      break;
    case Filter::weighted_blur:
      if (!in.has_alpha) {
        // Without alpha the weighted form becomes the plain mean of the taps inside the rectangle.
        box(in, p, Axis::horizontal, radius, false);
        box(in, p, Axis::vertical, radius, false);
      } else if (in.kernels) {
        weighted_blur(in, p, radius);
      } else {
        weighted_blur(p, radius);
      }
      break;
    case Filter::box_blur_horizontal:
      box(in, p, Axis::horizontal, radius, in.has_alpha);
      break;
    case Filter::box_blur_vertical:
      box(in, p, Axis::vertical, radius, in.has_alpha);
      break;
    case Filter::box_blur:
      box(in, p, Axis::horizontal, radius, in.has_alpha);
      box(in, p, Axis::vertical, radius, in.has_alpha);
      break;
    case Filter::alpha_glow:
    case Filter::alpha_shadow: {
      // Alpha is always blurred here, whatever has_alpha says, since it is the only channel that
      // survives: the colours are replaced below.
      box(in, p, Axis::horizontal, radius, true);
      box(in, p, Axis::vertical, radius, true);
      // The lowest byte goes to px[0]: 0x112233 is stored as 0x33, 0x22, 0x11. The shadow is
      // black.
      const uint32_t colour = filter == Filter::alpha_glow ? uint32_t(in.q) & 0xffffff : 0;
      each_pixel(p, [&](uint8_t* px) {
        px[0] = uint8_t(colour);
        px[1] = uint8_t(colour >> 8);
        px[2] = uint8_t(colour >> 16);
      });
      break;
    }
    case Filter::shuffle:
      shuffle(p, in.p, in.random);
      break;
    case Filter::wave_horizontal:
    case Filter::wave_vertical:
    case Filter::wave: {
      const Plane a = p;
      // Each direction is on unless the filter is the other single-direction one, so the plain
      // wave gets both.
      waves(a, p, in.r, in.p, in.q, filter != Filter::wave_vertical,
            filter != Filter::wave_horizontal);
      break;
    }
    case Filter::swirl: {
      const Plane a = p;
      swirl(a, p, in.p);
      break;
    }
  }
  // Copied row by row through out.row, because the output's rows need not be packed as the plane's
  // are.
  for (int y = 0; y < p.h; ++y) std::memcpy(out.row(y), p.at(0, y), size_t(p.w) * 4);
}

}  // namespace kestro::graphics

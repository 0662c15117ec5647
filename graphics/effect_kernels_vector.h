// The vector effect rows, written once with the compiler's portable vector types and compiled
// per processor level like the blend rows (effect_kernels_sse2.cpp, effect_kernels_avx2.cpp,
// effect_kernels_avx512.cpp). Include only from those files, after defining KESTRO_KERNEL_NS and
// KESTRO_VECTOR_BYTES.
//
// Exactness: the integer divisions become float (or double) divisions truncated toward zero.
// That is exact here because every numerator fits the mantissa and, where the quotient matters
// (0..256), its distance to the next integer (at least 1 / divisor) is larger than half a unit in
// the last place of the quotient; each function states its bound.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "graphics/effect_kernels.h"

#if defined(__AVX512BW__) && KESTRO_VECTOR_BYTES == 64
#define KESTRO_X86 512
#elif defined(__AVX2__) && KESTRO_VECTOR_BYTES == 32
#define KESTRO_X86 256
#else
#define KESTRO_X86 0
#endif

namespace kestro::graphics::KESTRO_KERNEL_NS {

namespace {

constexpr int kBytes = KESTRO_VECTOR_BYTES;
constexpr int kPixels = kBytes / 4;  // one pixel per 32-bit lane

typedef int32_t i32 __attribute__((vector_size(kBytes)));
typedef float f32 __attribute__((vector_size(kBytes)));
typedef uint8_t u8q __attribute__((vector_size(kBytes / 4)));  // bytes for 32-bit lanes
typedef uint8_t u8h __attribute__((vector_size(kBytes / 2)));  // bytes for 16-bit lanes
typedef uint16_t u16 __attribute__((vector_size(kBytes)));
typedef int32_t i32x4 __attribute__((vector_size(16)));
typedef uint8_t u8x4 __attribute__((vector_size(4)));
typedef double f64x4 __attribute__((vector_size(32)));
typedef int64_t i64x4 __attribute__((vector_size(32)));

inline i32 splat(int32_t v) {
  return i32{} + v;
}
inline i32 vmin(i32 a, i32 b) {
  return a < b ? a : b;
}
inline i32 vmax(i32 a, i32 b) {
  return a > b ? a : b;
}
inline i32 clamp255(i32 v) {
  return vmin(vmax(v, i32{}), splat(255));
}
inline i32 trunc_div(i32 a, f32 b) {
  return __builtin_convertvector(__builtin_convertvector(a, f32) / b, i32);
}

// Runs fn on every group of kPixels pixels in place; the last partial group goes through a
// zero-padded copy.
template <class Fn>
void each_group(uint8_t* px, size_t count, Fn fn) {
  size_t i = 0;
  for (; i + kPixels <= count; i += kPixels) {
    i32 v;
    std::memcpy(&v, px + i * 4, sizeof v);
    v = fn(v);
    std::memcpy(px + i * 4, &v, sizeof v);
  }
  if (i < count) {
    i32 v{};
    std::memcpy(&v, px + i * 4, (count - i) * 4);
    v = fn(v);
    std::memcpy(px + i * 4, &v, (count - i) * 4);
  }
}

inline i32 channel(i32 v, int c) {
  return (v >> (8 * c)) & 255;
}
constexpr int32_t kAlphaMask = int32_t(0xff000000u);
inline i32 with_colours(i32 v, i32 b, i32 g, i32 r) {
  return (v & kAlphaMask) | b | (g << 8) | (r << 16);
}

// Numerators up to 32640 and divisors up to 255: exact in float (see the top).
void saturation(uint8_t* px, size_t count, int64_t value) {
  const int h = int(value);
  each_group(px, count, [h](i32 v) {
    i32 c[3] = {channel(v, 0), channel(v, 1), channel(v, 2)};
    const i32 g = ((c[0] + c[1] + c[2]) * 43691) >> 17;  // exact division by 3 below 65536
    if (h < 128) {
      for (i32& x : c) x = x + (((g - x) * (128 - h)) >> 7);
    } else if (h > 128) {
      i32 amount = splat(h - 128);
      for (const i32& x : c) {
        const i32 diff = x - g;
        const i32 r = x + ((diff * (h - 128)) >> 7);
        const f32 safe = __builtin_convertvector(diff == 0 ? splat(1) : diff, f32);
        const i32 over = (diff != 0) & (r > 255), under = (diff != 0) & (r < 0);
        amount = over ? vmin(amount, trunc_div((255 - x) * 128, safe)) : amount;
        amount = under ? vmin(amount, trunc_div(x * -128, safe)) : amount;
      }
      for (i32& x : c) x = x + (((x - g) * amount) >> 7);
    }
    return with_colours(v, clamp255(c[0]), clamp255(c[1]), clamp255(c[2]));
  });
}
void tone(uint8_t* px, size_t count, int64_t value) {
  int up[3], down[3];
  for (int ch = 0; ch < 3; ++ch) {
    const int t = int((uint32_t(value) >> (8 * ch)) & 0xff);
    up[ch] = t >= 128 ? t - 128 : 0;
    down[ch] = t <= 128 ? 128 - t : 0;
  }
  each_group(px, count, [&](i32 v) {
    i32 c[3];
    for (int ch = 0; ch < 3; ++ch) {
      const i32 x = channel(v, ch);
      c[ch] = x + (((255 - x) * up[ch]) >> 7) - ((x * down[ch]) >> 7);
    }
    return with_colours(v, c[0], c[1], c[2]);
  });
}
// (c - k) / 2^20 truncated and then raised to 0 equals the arithmetic shift raised to 0.
void sepia(uint8_t* px, size_t count, int64_t) {
  each_group(px, count, [](i32 v) {
    const i32 c = (117 * channel(v, 0) + 601 * channel(v, 1) + 306 * channel(v, 2)) * 1024;
    return with_colours(v, vmax(i32{}, (c - 46347025) >> 20), vmax(i32{}, (c - 287585) >> 20),
                        vmin(splat(255), (c + 18748416) >> 20));
  });
}
void brightness(uint8_t* px, size_t count, int64_t value) {
  const int32_t d = int32_t(std::clamp<int64_t>(value - 128, -256, 256));
  each_group(px, count, [d](i32 v) {
    return with_colours(v, clamp255(channel(v, 0) + d), clamp255(channel(v, 1) + d),
                        clamp255(channel(v, 2) + d));
  });
}
void threshold(uint8_t* px, size_t count, int64_t value) {
  const int32_t limit = int32_t(std::clamp<int64_t>(value, -1, 256) * 3);
  each_group(px, count, [limit](i32 v) {
    const i32 white = (channel(v, 0) + channel(v, 1) + channel(v, 2)) >= limit;
    return (v & kAlphaMask) | (white & 0xffffff);
  });
}
void negative(uint8_t* px, size_t count, int64_t) {
  each_group(px, count, [](i32 v) { return v ^ 0xffffff; });
}

void accumulate(int32_t* sum, const uint8_t* src, int32_t weight, size_t count) {
  size_t k = 0;
  for (; k + kPixels <= count; k += kPixels) {
    u8q b;
    i32 s;
    std::memcpy(&b, src + k, sizeof b);
    std::memcpy(&s, sum + k, sizeof s);
    const i32 v = __builtin_convertvector(b, i32);
    s = weight == 1 ? s + v : (weight == -1 ? s - v : s + v * weight);
    std::memcpy(sum + k, &s, sizeof s);
  }
  for (; k < count; ++k) sum[k] += weight * src[k];
}

// Differences below 2^24 and divisors below 2^16 stay exact in float; larger divisors (the
// weighted blur near radius 256) take the integer division.
void divide(uint8_t* dst, const int32_t* sum, const int32_t* minus, int32_t divisor, size_t count,
            bool keep_alpha) {
  size_t k = 0;
  if (int64_t(divisor) * 255 < (int64_t(1) << 24)) {
    const f32 d = f32{} + float(divisor);
#if KESTRO_VECTOR_BYTES == 64
    const i32 alpha = {0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1};
#elif KESTRO_VECTOR_BYTES == 32
    const i32 alpha = {0, 0, 0, -1, 0, 0, 0, -1};
#else
    const i32 alpha = {0, 0, 0, -1};
#endif
    const i32 keep = keep_alpha ? alpha : i32{};
    for (; k + kPixels <= count; k += kPixels) {
      i32 s, m{};
      std::memcpy(&s, sum + k, sizeof s);
      if (minus) std::memcpy(&m, minus + k, sizeof m);
      u8q old;
      std::memcpy(&old, dst + k, sizeof old);
      const i32 q = trunc_div(s - m, d);
      const u8q out = __builtin_convertvector(keep ? __builtin_convertvector(old, i32) : q, u8q);
      std::memcpy(dst + k, &out, sizeof out);
    }
  }
  for (; k < count; ++k) {
    if (keep_alpha && k % 4 == 3) continue;
    dst[k] = uint8_t((sum[k] - (minus ? minus[k] : 0)) / divisor);
  }
}

void bilinear_columns(uint8_t* dst, const uint8_t* row, const uint32_t* offsets,
                      const uint32_t* weights, size_t count) {
  size_t i = 0;
#if KESTRO_X86 == 512
  // Eight pixel pairs per gather; each pair's bytes interleaved (a0 b0 a1 b1 ...) so that one
  // multiply-add gives g * a + f * b per channel. (The masked and zeroing forms of the
  // intrinsics: the plain ones start from undefined registers, which GCC warns about.)
  typedef uint32_t u32x16 __attribute__((vector_size(64)));
  typedef uint64_t u64x8 __attribute__((vector_size(64)));
  const __m512i pairs = _mm512_maskz_broadcast_i32x4(
      0xffff, _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
  const __m512i even = _mm512_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6);
  const __m512i odd = _mm512_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3, 5, 5, 5, 5, 7, 7, 7, 7);
  const __m512i z = _mm512_setzero_si512();
  for (; i + 8 <= count; i += 8) {
    const __m512i w = _mm512_maskz_loadu_epi32(0xff, weights + i);
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + i));
    __m512i q;
    const uint32_t span = (offsets[i + 7] - offsets[i]) / 4;
    if (offsets[i + 7] >= offsets[i] && span <= 14) {
      // The eight pairs lie in 16 pixels from the first (as when enlarging): one load and a
      // permute in place of the gather. The masked load reads only the pixels used.
      const __m512i from =
          _mm512_maskz_loadu_epi32(__mmask16((2u << (span + 1)) - 1), row + offsets[i]);
      const u64x8 rel = u64x8(_mm512_maskz_cvtepu32_epi64(
          0xff, _mm256_srli_epi32(_mm256_sub_epi32(at, _mm256_set1_epi32(int(offsets[i]))), 2)));
      // Pixel j and j + 1 into the two dwords of each qword.
      q = _mm512_maskz_permutexvar_epi32(0xffff, __m512i(rel | (rel + 1) << 32), from);
    } else {
      q = _mm512_mask_i32gather_epi64(z, 0xff, at, row, 1);
    }
    q = _mm512_shuffle_epi8(q, pairs);
    const u32x16 m0 = u32x16(_mm512_madd_epi16(_mm512_unpacklo_epi8(q, z),
                                               _mm512_maskz_permutexvar_epi32(0xffff, even, w)));
    const u32x16 m1 = u32x16(_mm512_madd_epi16(_mm512_unpackhi_epi8(q, z),
                                               _mm512_maskz_permutexvar_epi32(0xffff, odd, w)));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(dst + i * 4),
        _mm512_maskz_cvtepi16_epi8(~0u, _mm512_packs_epi32(__m512i(m0 >> 8), __m512i(m1 >> 8))));
  }
#elif KESTRO_X86 == 256
  const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4,
                                         1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i i02 = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2);
  const __m256i i13 = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
  const __m256i i46 = _mm256_setr_epi32(4, 4, 4, 4, 6, 6, 6, 6);
  const __m256i i57 = _mm256_setr_epi32(5, 5, 5, 5, 7, 7, 7, 7);
  const __m256i z = _mm256_setzero_si256();
  auto half = [&](__m256i q, __m256i w, __m256i lo_index, __m256i hi_index) {
    q = _mm256_shuffle_epi8(q, pairs);
    const __m256i m0 = _mm256_srli_epi32(
        _mm256_madd_epi16(_mm256_unpacklo_epi8(q, z), _mm256_permutevar8x32_epi32(w, lo_index)), 8);
    const __m256i m1 = _mm256_srli_epi32(
        _mm256_madd_epi16(_mm256_unpackhi_epi8(q, z), _mm256_permutevar8x32_epi32(w, hi_index)), 8);
    return _mm256_packs_epi32(m0, m1);  // 128-bit lane k: pixels 2k and 2k + 1 of the quad
  };
  for (; i + 8 <= count; i += 8) {
    const long long* base = reinterpret_cast<const long long*>(row);
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + i));
    const __m256i q0 = _mm256_i32gather_epi64(
        base, _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + i)), 1);
    const __m256i q1 = _mm256_i32gather_epi64(
        base, _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + i + 4)), 1);
    const __m256i b = _mm256_packus_epi16(half(q0, w, i02, i13), half(q1, w, i46, i57));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4),
                        _mm256_permute4x64_epi64(b, _MM_SHUFFLE(3, 1, 2, 0)));
  }
#endif
  typedef uint8_t b8 __attribute__((vector_size(8)));
  typedef uint16_t w8 __attribute__((vector_size(16)));
  for (; i < count; ++i) {
    b8 a;
    std::memcpy(&a, row + offsets[i], sizeof a);
    const uint16_t g = uint16_t(weights[i] & 0xffff), f = uint16_t(weights[i] >> 16);
    const w8 p = __builtin_convertvector(a, w8) * w8{g, g, g, g, f, f, f, f};
    const b8 out = __builtin_convertvector(
        (p + __builtin_shufflevector(p, p, 4, 5, 6, 7, 0, 1, 2, 3)) >> 8, b8);
    std::memcpy(dst + i * 4, &out, 4);
  }
}

inline u16 load16(const uint8_t* p) {
  u8h v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, u16);
}
inline void store16(uint8_t* p, u16 v) {
  const u8h b = __builtin_convertvector(v, u8h);
  std::memcpy(p, &b, sizeof b);
}

// Both products add up to at most 256 * 255: exact in unsigned 16-bit lanes.
void lerp_rows(uint8_t* dst, const uint8_t* top, const uint8_t* bottom, int fy, size_t bytes) {
  const u16 g = u16{} + uint16_t(256 - fy), f = u16{} + uint16_t(fy);
  constexpr size_t kStep = kBytes / 2;
  size_t k = 0;
  for (; k + kStep <= bytes; k += kStep)
    store16(dst + k, (load16(top + k) * g + load16(bottom + k) * f) >> 8);
  for (; k < bytes; ++k) dst[k] = uint8_t(((256 - fy) * top[k] + fy * bottom[k]) >> 8);
}
void average4(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d,
              size_t bytes) {
  constexpr size_t kStep = kBytes / 2;
  size_t k = 0;
  for (; k + kStep <= bytes; k += kStep) {
    const u16 top = (load16(a + k) + load16(b + k) + 1) >> 1;
    const u16 bottom = (load16(c + k) + load16(d + k) + 1) >> 1;
    store16(dst + k, (top + bottom + 1) >> 1);
  }
  for (; k < bytes; ++k) {
    const int top = (a[k] + b[k] + 1) >> 1, bottom = (c[k] + d[k] + 1) >> 1;
    dst[k] = uint8_t((top + bottom + 1) >> 1);
  }
}

void gather(uint8_t* dst, const uint8_t* row, const uint32_t* offsets, size_t count) {
  size_t i = 0;
#if KESTRO_X86 == 512
  for (; i + 16 <= count; i += 16)
    _mm512_storeu_si512(dst + i * 4,
                        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xffff,
                                                    _mm512_loadu_si512(offsets + i), row, 1));
#elif KESTRO_X86 == 256
  for (; i + 8 <= count; i += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4),
                        _mm256_i32gather_epi32(
                            reinterpret_cast<const int*>(row),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + i)), 1));
#endif
  for (; i < count; ++i) std::memcpy(dst + i * 4, row + offsets[i], 4);
}

inline i32x4 pixel4(const uint8_t* p) {
  u8x4 b;
  std::memcpy(&b, p, 4);
  return __builtin_convertvector(b, i32x4);
}
inline void store4(uint8_t* p, i32x4 v) {
  const u8x4 b = __builtin_convertvector(v, u8x4);
  std::memcpy(p, &b, 4);
}

// Sums stay below 16 * 255 * 256 < 2^24 and the weights' sum below 2^12: exact in float.
void bicubic(uint8_t* dst, const uint8_t* top, size_t pitch, const int32_t* offsets,
             const int32_t* kx, const int32_t* ky, size_t count) {
  typedef float f32x4 __attribute__((vector_size(16)));
  for (size_t i = 0; i < count; ++i, dst += 4) {
    i32x4 columns;
    std::memcpy(&columns, kx + i * 4, sizeof columns);
    i32x4 sum{}, weights{};
    const uint8_t* p = top + offsets[i];
    for (int my = 0; my < 4; ++my, p += pitch) {
      const i32x4 w = (columns * ky[my]) / 256;
      weights += w;
      sum += pixel4(p) * w[0] + pixel4(p + 4) * w[1] + pixel4(p + 8) * w[2] + pixel4(p + 12) * w[3];
    }
    int32_t total = weights[0] + weights[1] + weights[2] + weights[3];
    if (total == 0) total = 1;
    const i32x4 q = __builtin_convertvector(
        __builtin_convertvector(sum, f32x4) / (f32x4{} + float(total)), i32x4);
    store4(dst, q < 0 ? i32x4{} : (q > 255 ? i32x4{} + 255 : q));
  }
}

// Sums and divisors below 2^31 are exact in double, and the quotient's error stays far below
// 1 / divisor in the range that survives the clamps.
inline void store_lanczos(uint8_t* dst, const i64x4& sum, int32_t divisor) {
  f64x4 q = __builtin_convertvector(sum, f64x4) / (f64x4{} + double(divisor));
  q = q < -2.0 ? f64x4{} - 2.0 : (q > 300.0 ? f64x4{} + 300.0 : q);
  i64x4 v = __builtin_convertvector(q, i64x4);
  v = v < 0 ? i64x4{} : v;
  v[3] = v[3] > 252 ? 255 : v[3];
  v = v > 255 ? i64x4{} + 255 : v;
  const u8x4 b = __builtin_convertvector(v, u8x4);
  std::memcpy(dst, &b, 4);
}
void lanczos_row(uint8_t* dst, const uint8_t* src, const uint32_t* offsets, const int32_t* weights,
                 int taps, const int32_t* divisors, size_t count) {
  for (size_t i = 0; i < count; ++i, dst += 4) {
    i32x4 sum{};
    for (size_t t = i * size_t(taps); t < (i + 1) * size_t(taps); ++t)
      sum += pixel4(src + offsets[t]) * weights[t];
    store_lanczos(dst, __builtin_convertvector(sum, i64x4), divisors[i]);
  }
}
void lanczos_store(uint8_t* dst, const int32_t* sum, int32_t divisor, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, dst += 4, sum += 4) {
    i32x4 s;
    std::memcpy(&s, sum, sizeof s);
    store_lanczos(dst, __builtin_convertvector(s, i64x4), divisor);
  }
}

}  // namespace

const EffectKernels kEffectKernels = {
    {&saturation, &tone, &sepia, &brightness, &threshold, &negative},
    &accumulate,
    &divide,
    &bilinear_columns,
    &lerp_rows,
    &average4,
    &gather,
    &bicubic,
    &lanczos_row,
    &lanczos_store,
};

}  // namespace kestro::graphics::KESTRO_KERNEL_NS

#undef KESTRO_X86

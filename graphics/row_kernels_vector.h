// The vector row functions, written once with the compiler's portable vector types and compiled
// three times: with 16-byte vectors for the SSE2 baseline (row_kernels_sse2.cpp), with 32-byte
// vectors and AVX2 code generation (row_kernels_avx2.cpp) and with 64-byte vectors and AVX-512
// code generation (row_kernels_avx512.cpp). Include only from those files, after defining
// KESTRO_KERNEL_NS, KESTRO_KERNEL_NAME and KESTRO_VECTOR_BYTES.
//
// Every byte is widened to a 16-bit lane; a blend is (d * (256 - t) + F * t) >> 8, which equals
// d + (((F - d) * t) >> 8) and never leaves 0..65280, so it is exact in unsigned 16-bit lanes.
// The masked alpha kind has 17-bit weights; it takes the high halves of 16-bit products.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "graphics/blend_modes.h"
#include "graphics/blend_tables.h"
#include "graphics/effect_kernels.h"
#include "graphics/row_kernels.h"

// The x86 instruction set the vector width is built for (0: the compiler's portable vectors).
#if defined(__AVX512BW__) && KESTRO_VECTOR_BYTES == 64
#define KESTRO_X86 512
#elif defined(__AVX2__) && KESTRO_VECTOR_BYTES == 32
#define KESTRO_X86 256
#elif defined(__SSE2__) && KESTRO_VECTOR_BYTES == 16
#define KESTRO_X86 128
#else
#define KESTRO_X86 0
#endif

namespace kestro::graphics::KESTRO_KERNEL_NS {

namespace {

constexpr int kUnit = KESTRO_VECTOR_BYTES / 2;  // source bytes handled per step
constexpr int kLanes = kUnit;                   // 16-bit lanes per step
constexpr int kPixels = kUnit / 4;

typedef uint8_t u8h __attribute__((vector_size(kUnit)));
typedef uint16_t u16 __attribute__((vector_size(KESTRO_VECTOR_BYTES)));
typedef int16_t i16 __attribute__((vector_size(KESTRO_VECTOR_BYTES)));
typedef uint16_t u16h __attribute__((vector_size(KESTRO_VECTOR_BYTES / 2)));
typedef int32_t i32 __attribute__((vector_size(KESTRO_VECTOR_BYTES)));
typedef float f32 __attribute__((vector_size(KESTRO_VECTOR_BYTES)));

inline u16 load(const uint8_t* p) {
  u8h v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, u16);
}
inline void store(uint8_t* p, u16 v) {
  u8h b = __builtin_convertvector(v, u8h);
  std::memcpy(p, &b, sizeof b);
}
inline u16 splat(int v) {
  return u16{} + uint16_t(v);
}
inline i32 splat32(int v) {
  return i32{} + v;
}

inline u16 vmin(u16 a, u16 b) {
  return a < b ? a : b;
}
inline u16 vmax(u16 a, u16 b) {
  return a > b ? a : b;
}
// max(a - b, 0) per unsigned lane.
inline u16 sat_sub(u16 a, u16 b) {
#if KESTRO_X86 == 512
  return u16(_mm512_subs_epu16(__m512i(a), __m512i(b)));
#elif KESTRO_X86 == 256
  return u16(_mm256_subs_epu16(__m256i(a), __m256i(b)));
#elif KESTRO_X86 == 128
  return u16(_mm_subs_epu16(__m128i(a), __m128i(b)));
#else
  return a > b ? a - b : u16{};
#endif
}
inline i16 clamp255(i16 v) {
  v = v < 0 ? i16{} : v;
  return v > 255 ? i16{} + 255 : v;
}
// x / 255 for 0 <= x <= 65025, exact.
inline u16 div255(u16 x) {
  return (x + 1 + (x >> 8)) >> 8;
}
inline u16 mix(u16 d, u16 f, u16 t) {
  return (d * (256 - t) + f * t) >> 8;
}

// All ones in the alpha byte's lanes.
#if KESTRO_VECTOR_BYTES == 64
constexpr u16 kAlphaLanes = {0, 0, 0, 0xffff, 0, 0, 0, 0xffff, 0, 0, 0, 0xffff, 0, 0, 0, 0xffff,
                             0, 0, 0, 0xffff, 0, 0, 0, 0xffff, 0, 0, 0, 0xffff, 0, 0, 0, 0xffff};
#elif KESTRO_VECTOR_BYTES == 32
constexpr u16 kAlphaLanes = {0, 0, 0, 0xffff, 0, 0, 0, 0xffff, 0, 0, 0, 0xffff, 0, 0, 0, 0xffff};
#else
constexpr u16 kAlphaLanes = {0, 0, 0, 0xffff, 0, 0, 0, 0xffff};
#endif

// The alpha byte of each pixel in all four of its lanes.
inline u16 broadcast_alpha(u16 s) {
#if KESTRO_VECTOR_BYTES == 64
  return __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 19,
                                 19, 19, 19, 23, 23, 23, 23, 27, 27, 27, 27, 31, 31, 31, 31);
#elif KESTRO_VECTOR_BYTES == 32
  return __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
#else
  return __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7);
#endif
}

// Applies a 32-bit lane function to the two halves of 16-bit lane vectors. The function's
// results must lie in 0..32767 (they are packed back with signed saturation).
template <class Fn>
inline u16 by_halves(u16 a, u16 b, Fn fn) {
#if KESTRO_X86 == 512
  const __m512i z = _mm512_setzero_si512();
  const i32 a0 = i32(_mm512_unpacklo_epi16(__m512i(a), z)),
            a1 = i32(_mm512_unpackhi_epi16(__m512i(a), z));
  const i32 b0 = i32(_mm512_unpacklo_epi16(__m512i(b), z)),
            b1 = i32(_mm512_unpackhi_epi16(__m512i(b), z));
  return u16(_mm512_packs_epi32(__m512i(fn(a0, b0)), __m512i(fn(a1, b1))));
#elif KESTRO_X86 == 256
  const __m256i z = _mm256_setzero_si256();
  // In-lane unpacks keep the lane order that the in-lane pack below restores.
  const i32 a0 = i32(_mm256_unpacklo_epi16(__m256i(a), z)),
            a1 = i32(_mm256_unpackhi_epi16(__m256i(a), z));
  const i32 b0 = i32(_mm256_unpacklo_epi16(__m256i(b), z)),
            b1 = i32(_mm256_unpackhi_epi16(__m256i(b), z));
  return u16(_mm256_packs_epi32(__m256i(fn(a0, b0)), __m256i(fn(a1, b1))));
#elif KESTRO_X86 == 128
  const __m128i z = _mm_setzero_si128();
  const i32 a0 = i32(_mm_unpacklo_epi16(__m128i(a), z)),
            a1 = i32(_mm_unpackhi_epi16(__m128i(a), z));
  const i32 b0 = i32(_mm_unpacklo_epi16(__m128i(b), z)),
            b1 = i32(_mm_unpackhi_epi16(__m128i(b), z));
  return u16(_mm_packs_epi32(__m128i(fn(a0, b0)), __m128i(fn(a1, b1))));
#else
  u16h ah[2], bh[2];
  std::memcpy(ah, &a, sizeof a);
  std::memcpy(bh, &b, sizeof b);
  u16h r[2];
  for (int i = 0; i < 2; ++i) {
    i32 x = fn(__builtin_convertvector(ah[i], i32), __builtin_convertvector(bh[i], i32));
    r[i] = __builtin_convertvector(x, u16h);
  }
  u16 out;
  std::memcpy(&out, r, sizeof out);
  return out;
#endif
}
typedef uint32_t u32 __attribute__((vector_size(KESTRO_VECTOR_BYTES)));

// (a * b) >> 16 per unsigned 16-bit lane.
inline u16 mulhi(u16 a, u16 b) {
#if KESTRO_X86 == 512
  return u16(_mm512_mulhi_epu16(__m512i(a), __m512i(b)));
#elif KESTRO_X86 == 256
  return u16(_mm256_mulhi_epu16(__m256i(a), __m256i(b)));
#elif KESTRO_X86 == 128
  return u16(_mm_mulhi_epu16(__m128i(a), __m128i(b)));
#else
  u16h ah[2], bh[2], r[2];
  std::memcpy(ah, &a, sizeof a);
  std::memcpy(bh, &b, sizeof b);
  for (int i = 0; i < 2; ++i)
    r[i] = __builtin_convertvector(
        (__builtin_convertvector(ah[i], u32) * __builtin_convertvector(bh[i], u32)) >> 16, u16h);
  u16 out;
  std::memcpy(&out, r, sizeof out);
  return out;
#endif
}

// (a * b) >> 16 per signed 16-bit lane.
inline i16 mulhi_signed(i16 a, i16 b) {
#if KESTRO_X86 == 512
  return i16(_mm512_mulhi_epi16(__m512i(a), __m512i(b)));
#elif KESTRO_X86 == 256
  return i16(_mm256_mulhi_epi16(__m256i(a), __m256i(b)));
#elif KESTRO_X86 == 128
  return i16(_mm_mulhi_epi16(__m128i(a), __m128i(b)));
#else
  return i16(by_halves(u16(a), u16(b), [](i32 x, i32 y) {
    // Sign-extend the zero-extended halves; the result's low 16 bits are what is kept.
    return (((x << 16) >> 16) * ((y << 16) >> 16)) >> 16;
  }));
#endif
}

inline f32 fl(i32 v) {
  return __builtin_convertvector(v, f32);
}
inline i32 tr(f32 v) {
  return __builtin_convertvector(v, i32);
}  // truncates toward zero
inline f32 vsqrt(f32 v) {
#if KESTRO_X86 == 512
  return f32(_mm512_maskz_sqrt_ps(0xffff, __m512(v)));  // GCC 12 warns about the plain form
#elif KESTRO_X86 == 256
  return f32(_mm256_sqrt_ps(__m256(v)));
#elif KESTRO_X86 == 128
  return f32(_mm_sqrt_ps(__m128(v)));
#else
  for (int i = 0; i < int(sizeof(f32) / 4); ++i) v[i] = std::sqrt(v[i]);
  return v;
#endif
}
// The coefficient of soft light for s >= 128 and d <= 32 (d is at most 32 here):
// trunc(16384 - (768 - 8d) * sqrt(256 - d)), 4096..8721. Single precision gives the
// double-precision values for every such d. (A gather from a table is no faster with AVX2.)
inline u16 soft_k2(u16 d) {
  return by_halves(d, d,
                   [](i32 d, i32) { return tr(16384.0f - fl(768 - 8 * d) * vsqrt(fl(256 - d))); });
}
inline i32 min32(i32 a, i32 b) {
  return a < b ? a : b;
}
inline i32 max32(i32 a, i32 b) {
  return a > b ? a : b;
}

// F(d, s) per lane. The divisions go through single-precision floats: every quotient that the
// result depends on is at most 65280 / 1 with a divisor up to 510, so its distance to the next
// integer is far above the float rounding error and truncation gives the integer quotient.
template <int M>
inline u16 mode_f(u16 d, u16 s) {
  if constexpr (M == kBlendNormal) {
    return s;
  } else if constexpr (M == kBlendAdd) {
    return vmin(d + s, splat(255));
  } else if constexpr (M == kBlendSourceMinusDestination) {
    return s > d ? s - d : u16{};
  } else if constexpr (M == kBlendMultiply) {
    return div255(s * d);
  } else if constexpr (M == kBlendSourceDividedByDestination) {
    return by_halves(d, s, [](i32 d, i32 s) {
      i32 q = min32(tr(fl(s * 255) / fl(max32(d, splat32(1)))), splat32(255));
      return d == 0 ? (s == 0 ? i32{} : splat32(255)) : q;
    });
  } else if constexpr (M == kBlendScreen) {
    return s + d - div255(s * d);
  } else if constexpr (M == kBlendLighten) {
    return vmax(d, s);
  } else if constexpr (M == kBlendDarken) {
    return vmin(d, s);
  } else if constexpr (M == kBlendDifference) {
    return d > s ? d - s : s - d;
  } else if constexpr (M == kBlendExclusion) {
    return s + d - 2 * div255(s * d);
  } else if constexpr (M == kBlendOverlay || M == kBlendHardLight) {
    // Overlay is hard light with the roles of d and s exchanged.
    const u16 a = M == kBlendOverlay ? d : s, b = M == kBlendOverlay ? s : d;
    const u16 low = div255(2 * d * s);
    const u16 k = a == 128 ? splat(1) : 2 * a - 257;
    const u16 q = div255((255 - b) * k);
    const i16 hi = clamp255(a == 128 ? i16(b) - i16(q) : i16(b) + i16(q));
    return a < 128 ? low : u16(hi);
  } else if constexpr (M == kBlendColourDodge) {
    return by_halves(
        d, s, [](i32 d, i32 s) { return min32(tr(fl(d * 256) / fl(256 - s)), splat32(255)); });
  } else if constexpr (M == kBlendColourBurn) {
    return by_halves(
        d, s, [](i32 d, i32 s) { return max32(255 - tr(fl((255 - d) * 256) / fl(s + 1)), i32{}); });
  } else if constexpr (M == kBlendLinearBurn) {
    return s + d > 255 ? s + d - 255 : u16{};
  } else if constexpr (M == kBlendSoftLight) {
    // With u = s - 128 and k1 = 16384 - c, c = ceil(sqrt(256 - d)) in 1..16, u * k1 is u * 2^14
    // less |u| * c < 2^11, so both uses of k1 reduce to shifts of u:
    //  - s < 128: (u * k1) >> 15 = u >> 1 (the part below 2^11 never crosses a multiple of 2^15);
    //  - s >= 128, d > 32: (u * k1) >> 16 = (u >> 2) - 1 where u > 0 is a multiple of 4, else
    //    u >> 2 (u * c < 2^16 / 4 lowers an exact quarter only).
    // Only s >= 128 with d <= 32 needs its coefficient k2 (4096..8721): (u * k2) >> 15 is the
    // high half of 2u * k2. The tests check every pair of bytes.
    const i16 u = i16(s) - 128;
    const i16 quarter = (u >> 2) + i16((u > 0) & ((u & 3) == 0));  // the compare gives -1
    const i16 steep = mulhi_signed(u + u, i16(soft_k2(vmin(d, splat(32)))));
    const i16 v = u < 0 ? u >> 1 : (d <= 32 ? steep : quarter);
    return u16(clamp255(i16(d) + v));
  } else if constexpr (M == kBlendVividLight) {
    // Both branches are floor(255 * x / v): x = max(d + 2s - 255, 0) and v = 2s below 128,
    // x = d and v = 510 - 2s above. Everything but the division stays in 16-bit lanes. s = 0
    // gives x = 0 and so 0 by itself; s = 255 (v = 0) is set to 255 at the end.
    const u16 low = u16(i16(s) < 128);
    const u16 s2 = s + s;
    const u16 x = low ? sat_sub(d + s2, splat(255)) : d;
    const u16 v = vmax(low ? s2 : 510 - s2, splat(1));
    // The quotient may exceed 255 only above 128, where it is clamped; the pack of by_halves
    // saturates it to 32767 at most, which the clamp also takes to 255.
    const u16 q = by_halves(x * 255, v, [](i32 n, i32 v) { return tr(fl(n) / fl(v)); });
    return vmin(q | u16(s == 255), splat(255));
  } else if constexpr (M == kBlendLinearLight) {
    return u16(clamp255(i16(d + 2 * s) - 256));
  } else {
    static_assert(M == kBlendPinLight);
    return s < 128 ? vmin(d, 2 * s) : vmax(d, 2 * s - 255);
  }
}

// --- one step: kStep bytes as two vectors of 16-bit lanes ----------------------------------

constexpr int kStep = KESTRO_VECTOR_BYTES;  // bytes per step (8 pixels with AVX2, 4 with SSE2)

// Widens kStep bytes into two vectors. On x86 the halves are the in-lane unpacks, which the
// in-lane pack of store2 undoes; every lane function below works on whole pixels in either order.
struct Pair {
  u16 lo, hi;
};
inline Pair load2(const uint8_t* p) {
#if KESTRO_X86 == 512
  const __m512i v = _mm512_loadu_si512(p);
  const __m512i z = _mm512_setzero_si512();
  return {u16(_mm512_unpacklo_epi8(v, z)), u16(_mm512_unpackhi_epi8(v, z))};
#elif KESTRO_X86 == 256
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i z = _mm256_setzero_si256();
  return {u16(_mm256_unpacklo_epi8(v, z)), u16(_mm256_unpackhi_epi8(v, z))};
#elif KESTRO_X86 == 128
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i z = _mm_setzero_si128();
  return {u16(_mm_unpacklo_epi8(v, z)), u16(_mm_unpackhi_epi8(v, z))};
#else
  return {load(p), load(p + kUnit)};
#endif
}
inline void store2(uint8_t* p, u16 lo, u16 hi) {
#if KESTRO_X86 == 512
  _mm512_storeu_si512(p, _mm512_packus_epi16(__m512i(lo), __m512i(hi)));
#elif KESTRO_X86 == 256
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_packus_epi16(__m256i(lo), __m256i(hi)));
#elif KESTRO_X86 == 128
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(__m128i(lo), __m128i(hi)));
#else
  store(p, lo);
  store(p + kUnit, hi);
#endif
}

template <int M, bool Full>
inline u16 plain_lanes(u16 d, u16 s, int o) {
  if constexpr (Full) {
    if constexpr (M == kBlendMultiply) return (d * (s + 1)) >> 8;
    if constexpr (M == kBlendScreen) return s + d - ((d * (s + 1)) >> 8);
    return mode_f<M>(d, s);
  } else if constexpr (M == kBlendNormal) {
    return o == 128 ? (d + s + 1) >> 1 : mix(d, s, splat(o));
  } else if constexpr (M == kBlendAdd) {
    return vmin(d + ((s * uint16_t(o)) >> 8), splat(255));
  } else if constexpr (M == kBlendDifference) {
    const u16 f = mode_f<M>(d, s);
    return f >= d ? d + (((f - d) * uint16_t(o)) >> 8) : d - (((d - f) * uint16_t(o)) >> 8);
  } else {
    return mix(d, mode_f<M>(d, s), splat(o));
  }
}

template <int M, bool Full>
inline u16 alpha_lanes(u16 d, u16 s, int o) {
  if constexpr (M == kBlendNormal) {
    u16 a = broadcast_alpha(s);
    if constexpr (!Full) a = (a * uint16_t(o)) >> 8;
    return (d * (256 - a) + s * (a + 1)) >> 8;
  } else {
    u16 t = broadcast_alpha(s) + 1;
    if constexpr (!Full) t = (t * uint16_t(o)) >> 8;     // o <= 255 keeps this inside 16 bits
    if constexpr (M != kBlendAdd) t = t & ~kAlphaLanes;  // t = 0 leaves the alpha byte alone
    return mix(d, mode_f<M>(d, s), t);
  }
}

// The mask weight of every lane's mask byte k, as build_mask_weights computes it, set to 0 where
// it is 1 or less (a weight of 0 leaves the destination byte as it is). In 16-bit lanes:
// e = base + ((k * b) >> 1); the weight is 0 below e = 1, min(e, 255) + 1 up to 256 above, then
// scaled by the opacity.
struct WeightRamp {
  bool hard;
  uint16_t b, o, on, thr1, thr255, base1;
  explicit WeightRamp(const MaskWeights* w) {
    const int o_ = w->opacity, c = w->progress, b_ = w->sharpness;
    hard = b_ == 256;
    b = uint16_t(b_);
    o = uint16_t(o_);
    on = uint16_t(o_ > 1 ? o_ : 0);  // hard edge: (256 * o) >> 8
    thr1 = uint16_t(256 - c);        // hard edge: shows from this mask value on
    const int base = c * (1 + (b_ >> 1)) - 128 * b_;
    thr1 = hard ? thr1 : uint16_t(std::clamp(1 - base, 0, 40000));
    thr255 = uint16_t(std::clamp(255 - base, 0, 40000));
    base1 = uint16_t(base + 1);  // modulo 65536: hb + base + 1 is exact where it is used
  }
};
inline u16 lane_weights(u16 k, const WeightRamp& r) {
  if (r.hard) return k >= r.thr1 ? splat(r.on) : u16{};
  const u16 hb = (k * r.b) >> 1;
  const u16 w = hb >= r.thr255 ? splat(256) : hb + r.base1;
  u16 t = r.o == 256 ? w : (w * r.o) >> 8;  // w * o < 65536 unless both are 256
  t = hb >= r.thr1 ? t : u16{};
  return t > 1 ? t : u16{};
}

// Each pixel's blue-lane value in its three colour lanes, 0 in the alpha lane.
inline u16 broadcast_blue(u16 v) {
#if KESTRO_VECTOR_BYTES == 64
  const u16 b =
      __builtin_shufflevector(v, v, 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 16,
                              16, 20, 20, 20, 20, 24, 24, 24, 24, 28, 28, 28, 28);
#elif KESTRO_VECTOR_BYTES == 32
  const u16 b = __builtin_shufflevector(v, v, 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
#else
  const u16 b = __builtin_shufflevector(v, v, 0, 0, 0, 0, 4, 4, 4, 4);
#endif
  return b & ~kAlphaLanes;
}

// The weights of a step's pixels (from each pixel's blue mask byte) in their colour lanes, for
// the low and high halves of load2. Worked out in the lanes: a gather from the blit's table is
// slower on every processor measured (AVX-512 by a third, AVX2 about even).
inline Pair blue_weights(const uint8_t* mp, const WeightRamp& ramp) {
  const Pair m = load2(mp);
  return {broadcast_blue(lane_weights(m.lo, ramp)), broadcast_blue(lane_weights(m.hi, ramp))};
}

// True when every lane of both halves is 0: a step whose weights are all 0 leaves the
// destination as it is, so its pixels need not be read.
inline bool all_zero(const Pair& p) {
  const u16 v = p.lo | p.hi;
  uint64_t w[sizeof v / 8];
  std::memcpy(w, &v, sizeof v);
  uint64_t any = 0;
  for (uint64_t x : w) any |= x;
  return any == 0;
}

template <int M>
inline u16 plain_mask_lanes(u16 d, u16 s, u16 t) {
  return mix(d, mode_f<M>(d, s), t);
}

template <int M>
inline u16 alpha_mask_lanes(u16 d, u16 s, u16 wt) {
  const u16 a = broadcast_alpha(s) + uint16_t(M == kBlendNormal ? 0 : 1);
  // t = w * a' reaches 65536 only for w = 256 and a' = 256, where the result is F itself; the
  // 16-bit product wraps to 0 there and the select below takes F.
  const u16 t = wt * a;
  const u16 f = mode_f<M>(d, s);
  // d + (((F - d) * t) >> 16), the shift rounding toward minus infinity: the downward part is
  // the high half of its product plus one unless the low half is 0 (the compare gives -1 then).
  const u16 up = sat_sub(f, d), down = sat_sub(d, f);
  u16 r = d + mulhi(up, t) - mulhi(down, t) - 1 - u16((down * t) == 0);
  // Only 256 among the weights and alphas up to 256 has bit 8: both are 256 exactly here.
  if constexpr (M != kBlendNormal) r = (wt & a) == 256 ? f : r;
  return r;
}

// The alpha bytes of a step: 0 when all are 0, 1 when all are 255, else 2.
inline int alpha_class(const uint8_t* p) {
  uint64_t w[kStep / 8];
  std::memcpy(w, p, sizeof w);
  uint64_t any = 0, all = ~uint64_t(0);
  for (uint64_t v : w) any |= v, all &= v;
  constexpr uint64_t kA = 0xff000000ff000000ull;
  if ((any & kA) == 0) return 0;
  return (all & kA) == kA ? 1 : 2;
}

// --- rows: whole steps, then the last pixels through a zero-padded step ---------------------

template <class Step>
inline void run_row(uint8_t* d, const uint8_t* s, const uint8_t* m, size_t bytes, Step step) {
  size_t i = 0;
  // The source streams in from far away (each layer is its own image): ask for it early.
  for (; i + kStep <= bytes; i += kStep) {
    __builtin_prefetch(s + i + 2048);
    step(d + i, s + i, m ? m + i : nullptr);
  }
  if (i < bytes) {
    alignas(64) uint8_t td[kStep] = {}, ts[kStep] = {}, tm[kStep] = {};
    const size_t n = bytes - i;
    std::memcpy(td, d + i, n);
    std::memcpy(ts, s + i, n);
    if (m) std::memcpy(tm, m + i, n);
    step(td, ts, m ? tm : nullptr);
    std::memcpy(d + i, td, n);
  }
}

#if KESTRO_VECTOR_BYTES >= 32
// Code built for AVX must leave the upper register halves clear before SSE code runs again.
#define KESTRO_LEAVE_VECTOR_CODE() __builtin_ia32_vzeroupper()
#else
#define KESTRO_LEAVE_VECTOR_CODE() \
  do {                             \
  } while (0)
#endif

template <int M, bool Full>
void plain_row(uint8_t* d, const uint8_t* s, int o, size_t bytes) {
  run_row(d, s, nullptr, bytes, [o](uint8_t* dp, const uint8_t* sp, const uint8_t*) {
    const Pair dv = load2(dp), sv = load2(sp);
    store2(dp, plain_lanes<M, Full>(dv.lo, sv.lo, o), plain_lanes<M, Full>(dv.hi, sv.hi, o));
  });
  KESTRO_LEAVE_VECTOR_CODE();
}
template <int M, bool Full>
void alpha_row(uint8_t* d, const uint8_t* s, int o, size_t bytes) {
  run_row(d, s, nullptr, bytes, [o](uint8_t* dp, const uint8_t* sp, const uint8_t*) {
    if constexpr (M == kBlendNormal) {
      // Transparent steps change nothing (the destination is not even read); opaque ones at full
      // opacity are copies.
#if KESTRO_X86 == 512
      const __m512i v = _mm512_loadu_si512(sp);
      const __m512i amask = _mm512_set1_epi32(int(0xff000000u));
      if (_mm512_test_epi32_mask(v, amask) == 0) return;
      if (Full && _mm512_cmpeq_epi32_mask(_mm512_and_si512(v, amask), amask) == 0xffff) {
        _mm512_storeu_si512(dp, v);
        return;
      }
#elif KESTRO_X86 == 256
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp));
      const __m256i amask = _mm256_set1_epi32(int(0xff000000u));
      if (_mm256_testz_si256(v, amask)) return;
      if (Full && _mm256_testc_si256(v, amask)) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp), v);
        return;
      }
#else
      const int cls = alpha_class(sp);
      if (cls == 0) return;
      if (Full && cls == 1) {
        std::memcpy(dp, sp, kStep);
        return;
      }
#endif
    }
    const Pair dv = load2(dp), sv = load2(sp);
    store2(dp, alpha_lanes<M, Full>(dv.lo, sv.lo, o), alpha_lanes<M, Full>(dv.hi, sv.hi, o));
  });
  KESTRO_LEAVE_VECTOR_CODE();
}
template <int M, bool PerChannel>
void plain_mask_row(uint8_t* d, const uint8_t* s, const uint8_t* m, const MaskWeights* w,
                    size_t bytes) {
  const WeightRamp ramp(w);
  run_row(d, s, m, bytes, [&](uint8_t* dp, const uint8_t* sp, const uint8_t* mp) {
    Pair t;
    if constexpr (PerChannel) {
      // Each channel's weight comes from the same channel of the mask pixel.
      const Pair mv = load2(mp);
      t = {lane_weights(mv.lo, ramp) & ~kAlphaLanes, lane_weights(mv.hi, ramp) & ~kAlphaLanes};
    } else {
      t = blue_weights(mp, ramp);
    }
    if (all_zero(t)) return;
    const Pair dv = load2(dp), sv = load2(sp);
    store2(dp, plain_mask_lanes<M>(dv.lo, sv.lo, t.lo), plain_mask_lanes<M>(dv.hi, sv.hi, t.hi));
  });
  KESTRO_LEAVE_VECTOR_CODE();
}
template <int M>
void alpha_mask_row(uint8_t* d, const uint8_t* s, const uint8_t* m, const MaskWeights* w,
                    size_t bytes) {
  const WeightRamp ramp(w);
  run_row(d, s, m, bytes, [&](uint8_t* dp, const uint8_t* sp, const uint8_t* mp) {
    const Pair t = blue_weights(mp, ramp);
    if (all_zero(t)) return;
    const Pair dv = load2(dp), sv = load2(sp);
    store2(dp, alpha_mask_lanes<M>(dv.lo, sv.lo, t.lo), alpha_mask_lanes<M>(dv.hi, sv.hi, t.hi));
  });
  KESTRO_LEAVE_VECTOR_CODE();
}
void copy_row(uint8_t* d, const uint8_t* s, int, size_t bytes) {
  std::memcpy(d, s, bytes);
}

// The bilinear resize row: one output pixel per step, its two neighbours of a row side by side in
// eight 16-bit lanes; both horizontal products and their sum stay below 65536 (the weights add
// to 256), so the lanes give the scalar bytes exactly.
void bilinear_row(uint8_t* d, const uint8_t* row0, const uint8_t* row1, const uint32_t* offsets,
                  const uint8_t* fx, int fy, size_t count) {
  typedef uint8_t b8 __attribute__((vector_size(8)));
  typedef uint16_t w8 __attribute__((vector_size(16)));
  const w8 gy = w8{} + uint16_t(256 - fy), wy = w8{} + uint16_t(fy);
  for (size_t i = 0; i < count; ++i, d += 4) {
    b8 a, b;
    std::memcpy(&a, row0 + offsets[i], sizeof a);
    std::memcpy(&b, row1 + offsets[i], sizeof b);
    const uint16_t f = fx[i], g = uint16_t(256 - f);
    const w8 wx = {g, g, g, g, f, f, f, f};
    const w8 pa = __builtin_convertvector(a, w8) * wx;
    const w8 pb = __builtin_convertvector(b, w8) * wx;
    const w8 top = (pa + __builtin_shufflevector(pa, pa, 4, 5, 6, 7, 0, 1, 2, 3)) >> 8;
    const w8 bottom = (pb + __builtin_shufflevector(pb, pb, 4, 5, 6, 7, 0, 1, 2, 3)) >> 8;
    const b8 out = __builtin_convertvector((top * gy + bottom * wy) >> 8, b8);
    std::memcpy(d, &out, 4);
  }
  KESTRO_LEAVE_VECTOR_CODE();
}

template <size_t... M>
constexpr RowKernels make(std::index_sequence<M...>) {
  RowKernels k{KESTRO_KERNEL_NAME, {}, {}, {}, {}, &bilinear_row, &kEffectKernels};
  ((k.plain[M * 2] = &plain_row<M, false>, k.plain[M * 2 + 1] = &plain_row<M, true>,
    k.alpha[M * 2] = &alpha_row<M, false>, k.alpha[M * 2 + 1] = &alpha_row<M, true>,
    k.plain_mask[M * 2] = &plain_mask_row<M, false>,
    k.plain_mask[M * 2 + 1] = &plain_mask_row<M, M == kBlendNormal>,
    k.alpha_mask[M * 2] = &alpha_mask_row<M>, k.alpha_mask[M * 2 + 1] = &alpha_mask_row<M>),
   ...);
  k.plain[1] = &copy_row;
  return k;
}

}  // namespace

const RowKernels kKernels = make(std::make_index_sequence<kBlendModeCount>());

}  // namespace kestro::graphics::KESTRO_KERNEL_NS

#undef KESTRO_X86
#undef KESTRO_LEAVE_VECTOR_CODE

#include "movies/yuv_to_bgra.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRO_YUV_AVX2 1
#endif

namespace kestro::movies {

namespace {

// Video-range factors in 1/64: 1.164 (luma, taken a little high so that 235 is full white), 1.596
// (Cr to red), 0.391 (Cb to green), 0.813 (Cr to green), 2.018 (Cb to blue).
constexpr int kLuma = 75, kCrRed = 102, kCbGreen = 25, kCrGreen = 52, kCbBlue = 129;

int16_t sat16(int v) {
  return int16_t(std::clamp(v, -32768, 32767));
}
uint8_t to8(int16_t v) {
  return uint8_t(std::clamp(sat16(v + 32) >> 6, 0, 255));
}

void plain(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int from,
           int width, int shift) {
  for (int x = from; x < width; ++x) {
    const int l = (int(y[x]) - 16) * kLuma;
    const int u = int(cb[x >> shift]) - 128, v = int(cr[x >> shift]) - 128;
    uint8_t* p = out + size_t(x) * 4;
    p[0] = to8(sat16(l + kCbBlue * u));
    p[1] = to8(sat16(sat16(l - kCbGreen * u) - kCrGreen * v));
    p[2] = to8(sat16(l + kCrRed * v));
    p[3] = 255;
  }
}

#if defined(__SSE2__)
// Eight pixels' colours from their luma and chroma terms, as two registers of four BGRA pixels.
inline void eight(__m128i l, __m128i bu, __m128i gu, __m128i gv, __m128i rv, __m128i* out) {
  const __m128i half = _mm_set1_epi16(32);
  const __m128i b = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(l, bu), half), 6);
  const __m128i g =
      _mm_srai_epi16(_mm_adds_epi16(_mm_subs_epi16(_mm_subs_epi16(l, gu), gv), half), 6);
  const __m128i r = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(l, rv), half), 6);
  const __m128i b8 = _mm_packus_epi16(b, b), g8 = _mm_packus_epi16(g, g),
                r8 = _mm_packus_epi16(r, r);
  const __m128i bg = _mm_unpacklo_epi8(b8, g8);
  const __m128i ra = _mm_unpacklo_epi8(r8, _mm_set1_epi8(-1));
  _mm_storeu_si128(out, _mm_unpacklo_epi16(bg, ra));
  _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bg, ra));
}

// Sixteen pixels of a row whose chroma covers two pixels each.
int halved(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int width) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c128 = _mm_set1_epi16(128), c16 = _mm_set1_epi16(16);
  const __m128i luma = _mm_set1_epi16(kLuma), cr_red = _mm_set1_epi16(kCrRed),
                cb_green = _mm_set1_epi16(kCbGreen), cr_green = _mm_set1_epi16(kCrGreen),
                cb_blue = _mm_set1_epi16(kCbBlue);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    const __m128i u = _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2)), zero),
        c128);
    const __m128i v = _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2)), zero),
        c128);
    const __m128i bu = _mm_mullo_epi16(u, cb_blue), gu = _mm_mullo_epi16(u, cb_green),
                  gv = _mm_mullo_epi16(v, cr_green), rv = _mm_mullo_epi16(v, cr_red);
    const __m128i l0 = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(yy, zero), c16), luma);
    const __m128i l1 = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(yy, zero), c16), luma);
    __m128i* o = reinterpret_cast<__m128i*>(out + size_t(x) * 4);
    eight(l0, _mm_unpacklo_epi16(bu, bu), _mm_unpacklo_epi16(gu, gu), _mm_unpacklo_epi16(gv, gv),
          _mm_unpacklo_epi16(rv, rv), o);
    eight(l1, _mm_unpackhi_epi16(bu, bu), _mm_unpackhi_epi16(gu, gu), _mm_unpackhi_epi16(gv, gv),
          _mm_unpackhi_epi16(rv, rv), o + 2);
  }
  return x;
}
#endif

#if defined(KESTRO_YUV_AVX2)
// Sixteen pixels at a time with the same 16-bit arithmetic in 256-bit registers. The packing at
// the end works within 128-bit halves, so the pixels are taken in the order 0-3, 8-11 | 4-7,
// 12-15: the halves then hold pixels 0-7 and 8-15 in order without a permute. The shuffles,
// packs and widenings bounded the loop, so it has as few as the packing allows (twelve for
// sixteen pixels, against eighteen when the halves were put in order afterwards).
template <bool kStream>
__attribute__((target("avx2"))) int halved_avx2(const uint8_t* y, const uint8_t* cb,
                                                const uint8_t* cr, uint8_t* out, int width) {
  const __m128i luma_order = _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
  // Each chroma sample covers two pixels: doubled and put in the same order.
  const __m128i chroma_order = _mm_setr_epi8(0, 0, 1, 1, 4, 4, 5, 5, 2, 2, 3, 3, 6, 6, 7, 7);
  const __m256i pair_order = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,
                                              0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  const __m256i c128 = _mm256_set1_epi16(128), c16 = _mm256_set1_epi16(16);
  const __m256i half = _mm256_set1_epi16(32), opaque = _mm256_set1_epi16(255);
  const __m256i luma = _mm256_set1_epi16(kLuma), cb_blue = _mm256_set1_epi16(kCbBlue),
                cb_green = _mm256_set1_epi16(kCbGreen), cr_green = _mm256_set1_epi16(kCrGreen),
                cr_red = _mm256_set1_epi16(kCrRed);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    const __m128i cb8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2));
    const __m128i cr8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2));
    const __m256i l = _mm256_mullo_epi16(
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_shuffle_epi8(yy, luma_order)), c16), luma);
    const __m256i u =
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_shuffle_epi8(cb8, chroma_order)), c128);
    const __m256i v =
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_shuffle_epi8(cr8, chroma_order)), c128);
    const __m256i b = _mm256_srai_epi16(
        _mm256_adds_epi16(_mm256_adds_epi16(l, _mm256_mullo_epi16(u, cb_blue)), half), 6);
    const __m256i g = _mm256_srai_epi16(
        _mm256_adds_epi16(_mm256_subs_epi16(_mm256_subs_epi16(l, _mm256_mullo_epi16(u, cb_green)),
                                            _mm256_mullo_epi16(v, cr_green)),
                          half),
        6);
    const __m256i r = _mm256_srai_epi16(
        _mm256_adds_epi16(_mm256_adds_epi16(l, _mm256_mullo_epi16(v, cr_red)), half), 6);
    // Saturated to bytes, then (B,G) and (R,255) pairs of each half's eight pixels.
    const __m256i bg = _mm256_shuffle_epi8(_mm256_packus_epi16(b, g), pair_order);
    const __m256i ra = _mm256_shuffle_epi8(_mm256_packus_epi16(r, opaque), pair_order);
    const __m256i first = _mm256_unpacklo_epi16(bg, ra);   // pixels 0-3 | 4-7
    const __m256i second = _mm256_unpackhi_epi16(bg, ra);  // pixels 8-11 | 12-15
    __m256i* o = reinterpret_cast<__m256i*>(out + size_t(x) * 4);
    if constexpr (kStream) {
      _mm256_stream_si256(o, first);
      _mm256_stream_si256(o + 1, second);
    } else {
      _mm256_storeu_si256(o, first);
      _mm256_storeu_si256(o + 1, second);
    }
  }
  // A frame is far larger than the caches: aligned rows are written with streaming stores,
  // which skip reading each line before it is overwritten.
  if constexpr (kStream) _mm_sfence();
  return x;
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

}  // namespace

void yuv_row_to_bgra_plain(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* bgra,
                           int width, int chroma_shift) {
  plain(y, cb, cr, bgra, 0, width, chroma_shift);
}

void yuv_row_to_bgra(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* bgra,
                     int width, int chroma_shift) {
  int done = 0;
#if defined(KESTRO_YUV_AVX2)
  if (chroma_shift == 1 && has_avx2())
    done = reinterpret_cast<uintptr_t>(bgra) % 32 == 0 ? halved_avx2<true>(y, cb, cr, bgra, width)
                                                       : halved_avx2<false>(y, cb, cr, bgra, width);
#endif
#if defined(__SSE2__)
  if (chroma_shift == 1)
    done += halved(y + done, cb + done / 2, cr + done / 2, bgra + size_t(done) * 4, width - done);
#endif
  plain(y, cb, cr, bgra, done, width, chroma_shift);
}

}  // namespace kestro::movies

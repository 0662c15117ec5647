// The reference row functions: one pixel at a time, written from the formulas. The vector
// kernel sets must give exactly these results (see the rounding rule in row_kernels.h).
#include <cstring>
#include <utility>

#include "graphics/blend_modes.h"
#include "graphics/blend_tables.h"
#include "graphics/effect_kernels.h"
#include "graphics/row_kernels.h"

namespace kestro::graphics::scalar {

namespace {

// d + (((F - d) * t) >> 8), the shift rounding toward minus infinity.
inline int mix8(int d, int f, int t) {
  // At t = 256 the result is exactly F. Downward steps round away from d: d = 10, F = 9, t = 1
  // gives 9, while d = 9, F = 10, t = 1 stays 9.
  return d + (((f - d) * t) >> 8);
}

template <int M, bool Full>
void plain_row(uint8_t* d, const uint8_t* s, int o, size_t bytes) {
  const uint8_t* f = blend_tables().f[M].data();
  for (size_t i = 0; i < bytes; ++i) {
    const int dv = d[i], sv = s[i];
    if constexpr (Full) {
      if constexpr (M == kBlendMultiply)
        d[i] = uint8_t((dv * (sv + 1)) >> 8);
      else if constexpr (M == kBlendScreen)
        d[i] = uint8_t(sv + dv - ((dv * (sv + 1)) >> 8));
      else
        d[i] = f[sv * 256 + dv];
    } else if constexpr (M == kBlendNormal) {
      // Half opacity rounds up: d = 0, s = 1 gives 1, where mix8 would give 0.
      d[i] = uint8_t(o == 128 ? (dv + sv + 1) >> 1 : mix8(dv, sv, o));
    } else if constexpr (M == kBlendAdd) {
      // The source is scaled before the clamp: d = 200, s = 100, o = 128 gives 250, where mixing
      // toward a clamped sum of 255 would give 227.
      const int v = dv + ((o * sv) >> 8);
      d[i] = uint8_t(v > 255 ? 255 : v);
    } else if constexpr (M == kBlendDifference) {
      // Scaling the magnitude rounds toward d in both directions: a difference of -1 at o = 128
      // leaves d alone, where mix8 would lower it by 1.
      const int diff = f[sv * 256 + dv] - dv;  // truncated toward zero
      d[i] = uint8_t(dv + (diff >= 0 ? (diff * o) >> 8 : -((-diff * o) >> 8)));
    } else {
      d[i] = uint8_t(mix8(dv, f[sv * 256 + dv], o));
    }
  }
}

template <int M, bool Full>
void alpha_row(uint8_t* d, const uint8_t* s, int o, size_t bytes) {
  const uint8_t* f = blend_tables().f[M].data();
  for (size_t p = 0; p < bytes; p += 4) {
    const int a = s[p + 3];
    if constexpr (M == kBlendNormal) {
      // The two weights add up to 257, so the sum peaks at 65535 and fits a byte after the shift.
      // At ap = 255 the result is exactly s.
      const int ap = Full ? a : (o * a) >> 8;
      for (int c = 0; c < 4; ++c)
        d[p + c] = uint8_t((d[p + c] * (256 - ap) + s[p + c] * (ap + 1)) >> 8);
    } else {
      // The + 1 lets alpha 255 reach F exactly. Alpha 0 still has t = 1 at full opacity, which
      // lowers d by 1 where F is below it.
      const int t = Full ? a + 1 : (o * (a + 1)) >> 8;
      for (int c = 0; c < (M == kBlendAdd ? 4 : 3); ++c)
        d[p + c] = uint8_t(mix8(d[p + c], f[s[p + c] * 256 + d[p + c]], t));
    }
  }
}

template <int M, bool Full>
void plain_mask_row(uint8_t* d, const uint8_t* s, const uint8_t* m, const MaskWeights* mw,
                    size_t bytes) {
  const int32_t* w = mw->table;
  const uint8_t* f = blend_tables().f[M].data();
  for (size_t p = 0; p < bytes; p += 4) {
    for (int c = 0; c < 3; ++c) {
      const int wt = w[(M == kBlendNormal && Full) ? m[p + c] : m[p]];
      // Weight 1 is skipped because mix8 would lower the byte by 1 wherever F is below d.
      if (wt > 1) d[p + c] = uint8_t(mix8(d[p + c], f[s[p + c] * 256 + d[p + c]], wt));
    }
  }
}

template <int M>
void alpha_mask_row(uint8_t* d, const uint8_t* s, const uint8_t* m, const MaskWeights* mw,
                    size_t bytes) {
  const int32_t* w = mw->table;
  const uint8_t* f = blend_tables().f[M].data();
  for (size_t p = 0; p < bytes; p += 4) {
    const int wt = w[m[p]];
    if (wt <= 1) continue;
    // Weight 256 with alpha 255 gives 65536, exactly F, except in normal mode: there t is 65280,
    // so d = 0, F = 255 ends at 254.
    const int t = M == kBlendNormal ? wt * s[p + 3] : wt * (s[p + 3] + 1);
    for (int c = 0; c < 3; ++c) {
      const int dv = d[p + c];
      d[p + c] = uint8_t(dv + (((f[s[p + c] * 256 + dv] - dv) * t) >> 16));
    }
  }
}

void copy_row(uint8_t* d, const uint8_t* s, int, size_t bytes) {
  std::memcpy(d, s, bytes);
}

void bilinear_row(uint8_t* d, const uint8_t* row0, const uint8_t* row1, const uint32_t* offsets,
                  const uint8_t* fx, int fy, size_t count) {
  for (size_t i = 0; i < count; ++i, d += 4) {
    const uint8_t* a = row0 + offsets[i];
    const uint8_t* b = row1 + offsets[i];
    const int f = fx[i];
    for (int c = 0; c < 4; ++c) {
      const int top = ((256 - f) * a[c] + f * a[c + 4]) >> 8;
      const int bottom = ((256 - f) * b[c] + f * b[c + 4]) >> 8;
      // Both passes truncate: 1, 2 above 2, 3 with f = fy = 128 gives 1, where a single final
      // shift would give 2.
      d[c] = uint8_t(((256 - fy) * top + fy * bottom) >> 8);
    }
  }
}

template <size_t... M>
constexpr RowKernels make(std::index_sequence<M...>) {
  RowKernels k{"scalar", {}, {}, {}, {}, &bilinear_row, &kEffectKernels};
  ((k.plain[M * 2] = &plain_row<M, false>, k.plain[M * 2 + 1] = &plain_row<M, true>,
    k.alpha[M * 2] = &alpha_row<M, false>, k.alpha[M * 2 + 1] = &alpha_row<M, true>,
    k.plain_mask[M * 2] = &plain_mask_row<M, false>,
    k.plain_mask[M * 2 + 1] = &plain_mask_row<M, M == kBlendNormal>,
    k.alpha_mask[M * 2] = &alpha_mask_row<M>, k.alpha_mask[M * 2 + 1] = &alpha_mask_row<M>),
   ...);
  // Must follow the fold above, which also writes this entry.
  k.plain[1] = &copy_row;
  return k;
}

}  // namespace

// The extern declaration in row_kernels.h gives this const object external linkage.
const RowKernels kKernels = make(std::make_index_sequence<kBlendModeCount>());

}  // namespace kestro::graphics::scalar

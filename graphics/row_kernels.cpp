#include "graphics/row_kernels.h"

#include <cstring>

#include "graphics/blend_tables.h"

namespace kestro::graphics {

const RowKernels& row_kernels(KernelLevel level) {
  switch (level) {
    case KernelLevel::avx512:
      return avx512::kKernels;
    case KernelLevel::avx2:
      return avx2::kKernels;
    case KernelLevel::sse2:
      return sse2::kKernels;
    case KernelLevel::scalar:
      break;
  }
  return scalar::kKernels;
}

KernelLevel detect_kernel_level(bool allow_sse2, bool allow_avx2) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (allow_sse2 && allow_avx2 && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
    return KernelLevel::avx512;
  if (allow_sse2 && allow_avx2 && __builtin_cpu_supports("avx2")) return KernelLevel::avx2;
  if (allow_sse2 && __builtin_cpu_supports("sse2")) return KernelLevel::sse2;
  return KernelLevel::scalar;
#else
  // Elsewhere the baseline set is built for the processor's own vectors.
  return allow_sse2 ? KernelLevel::sse2 : KernelLevel::scalar;
#endif
}

const char* kernel_level_name(KernelLevel level) {
  return row_kernels(level).name;
}

void build_mask_weights(MaskWeights& w, int opacity, int progress, int sharpness) {
  build_mask_weights(w.table, opacity, progress, sharpness);
  w.opacity = opacity;
  w.progress = progress;
  w.sharpness = sharpness;
}

void fill_row32(uint8_t* dst, uint32_t value, size_t count) {
  // Eight pixels a store: the build's optimisation level leaves the plain loop a pixel at a time,
  // a third of the speed of the rows the controls and the compositor fill.
  using Eight = uint32_t __attribute__((vector_size(32)));
  const Eight eight = {value, value, value, value, value, value, value, value};
  size_t i = 0;
  for (; i + 8 <= count; i += 8) std::memcpy(dst + i * 4, &eight, 32);
  for (; i < count; ++i) std::memcpy(dst + i * 4, &value, 4);
}

}  // namespace kestro::graphics

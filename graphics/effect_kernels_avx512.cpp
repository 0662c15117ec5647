// The AVX-512 effect rows: the baseline source with 64-byte vectors, built with AVX-512 F, BW and
// VL on x86-64 (see CMakeLists.txt) and only called when the processor has all three.
#if defined(__x86_64__) && defined(__AVX512BW__)
#define KESTRO_KERNEL_NS avx512
#define KESTRO_VECTOR_BYTES 64
#include "graphics/effect_kernels_vector.h"
#else
#include "graphics/effect_kernels.h"
namespace kestro::graphics::avx512 {
const EffectKernels kEffectKernels = avx2::kEffectKernels;
}
#endif

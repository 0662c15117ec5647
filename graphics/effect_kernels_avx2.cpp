// The AVX2 effect rows: the baseline source with 32-byte vectors, built with -mavx2 on x86-64
// (see CMakeLists.txt) and only called when the processor has AVX2.
#if defined(__x86_64__) && defined(__AVX2__)
#define KESTRO_KERNEL_NS avx2
#define KESTRO_VECTOR_BYTES 32
#include "graphics/effect_kernels_vector.h"
#else
#include "graphics/effect_kernels.h"
namespace kestro::graphics::avx2 {
const EffectKernels kEffectKernels = sse2::kEffectKernels;
}
#endif

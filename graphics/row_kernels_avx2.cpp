// The AVX2 kernels: the same source as the baseline with 32-byte vectors. This file is built
// with -mavx2 on x86-64 (see CMakeLists.txt) and only called when the processor has AVX2.
#if defined(__x86_64__) && defined(__AVX2__)
#define KESTRO_KERNEL_NS avx2
#define KESTRO_KERNEL_NAME "avx2"
#define KESTRO_VECTOR_BYTES 32
#include "graphics/row_kernels_vector.h"
#else
#include "graphics/row_kernels.h"
namespace kestro::graphics::avx2 {
const RowKernels kKernels = sse2::kKernels;
}
#endif

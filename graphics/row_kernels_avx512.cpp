// The AVX-512 kernels: the same source as the baseline with 64-byte vectors. This file is built
// with AVX-512 F, BW and VL on x86-64 (see CMakeLists.txt) and only called when the processor
// has all three.
#if defined(__x86_64__) && defined(__AVX512BW__)
#define KESTRO_KERNEL_NS avx512
#define KESTRO_KERNEL_NAME "avx512"
#define KESTRO_VECTOR_BYTES 64
#include "graphics/row_kernels_vector.h"
#else
#include "graphics/row_kernels.h"
namespace kestro::graphics::avx512 {
const RowKernels kKernels = avx2::kKernels;
}
#endif

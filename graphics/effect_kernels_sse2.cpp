// The baseline vector effect rows: 16-byte vectors (SSE2 on x86-64, the native vectors elsewhere).
#define KESTRO_KERNEL_NS sse2
#define KESTRO_VECTOR_BYTES 16
#include "graphics/effect_kernels_vector.h"

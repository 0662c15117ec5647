// The decoders behind libraries (PNG, JPEG, WebP) and the kind dispatch: the first byte is the
// kind code, the rest the file.
#include "fuzz/support/decode_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kestro::fuzz::harness().run({data + 1, size - 1}, data[0]);
  return 0;
}

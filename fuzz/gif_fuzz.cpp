// GIF files (every frame) through the engine's own decoder.
#include "fuzz/support/decode_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestro::fuzz::harness().run({data, size}, kestro::kKindGif);
  return 0;
}

// .kcg pictures, decoded both on one thread and with the parts on two workers.
#include "fuzz/support/decode_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& h = kestro::fuzz::harness();
  h.run({data, size}, kestro::kKindKcg, false);
  h.run({data, size}, kestro::kKindKcg, true);
  return 0;
}

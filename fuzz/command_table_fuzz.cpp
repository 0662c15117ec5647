// ktbin/ktc.kbn: command and parameter definitions, file-error texts, key slots.
#include "fuzz/support/script_data_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestro::fuzz::ScriptDataHarness h;
  h.data.load_command_table(std::span<const uint8_t>(data, size));
  return 0;
}

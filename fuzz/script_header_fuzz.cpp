// ktbin/ktt.kbn (version and slot count) and ktbin/ktt_list.kbn (the script-file list): the
// first byte chooses which one the rest is.
#include "fuzz/support/script_data_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kestro::fuzz::ScriptDataHarness h;
  std::span<const uint8_t> image(data + 1, size - 1);
  if (data[0] & 1)
    h.data.load_script_list(image);
  else
    h.data.load_script_header(image);
  return 0;
}

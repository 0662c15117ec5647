// ktbin/ktv.kbn: variable declarations, created for start-up and for two script files.
#include "fuzz/support/script_data_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestro::fuzz::ScriptDataHarness h;
  const uint8_t header[16] = {'K', 'T', 'T', '0', 0x2B, 0x02, 0, 0, 0x10, 0x04};  // 555, V=1040
  h.data.load_script_header(header);
  if (h.data.load_variable_declarations(std::vector<uint8_t>(data, data + size)) != 0) return 0;
  h.data.create_variables(-1);
  h.data.create_variables(0);
  h.data.create_variables(1);
  return 0;
}

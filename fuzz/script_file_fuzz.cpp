// ktbin/ktt%05d.kbn: a scrambled script file, with label resolution over a small label table.
#include "fuzz/support/script_data_fuzz.h"

// Sets up lists, labels and header first, then installs the input as script slot 0 and reads back
// each line and each argument's expression, so faults in parsed counts and offsets surface here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestro::fuzz::ScriptDataHarness h;
  auto list = kestro::sdk::write_script_list({"main.kts"}, {});
  h.data.load_script_list(list);
  auto labels = kestro::sdk::write_labels({{"SYSTEM_START", 0, 0, 0, 0}, {"ADD", 3, 0, 0, 0}});
  h.data.load_labels(labels);
  const uint8_t header[16] = {'K', 'T', 'T', '0', 0x2B, 0x02, 0, 0, 0x10, 0x04};
  h.data.load_script_header(header);
  // A result other than 1 ends the run, since the walk below needs an installed file.
  if (h.data.install_script_file(0, std::vector<uint8_t>(data, data + size)) != 1) return 0;
  const kestro::ScriptFile* f = h.data.script_file(0);
  for (uint32_t i = 0; i < f->instruction_count; ++i) {
    f->line(i);
    for (uint32_t a = 0; a < f->argument_counts[i]; ++a) f->expression(f->argument(i, a));
  }
  return 0;
}

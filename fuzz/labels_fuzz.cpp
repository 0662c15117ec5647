// ktbin/ktl.kbn: the label table and its hash buckets, then lookups.
#include "fuzz/support/script_data_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestro::fuzz::ScriptDataHarness h;
  std::vector<std::string> names = {"main.kts", "b.kts"};
  auto list = kestro::sdk::write_script_list(names, {});
  h.data.load_script_list(list);
  if (h.data.load_labels(std::span<const uint8_t>(data, size)) != 0) return 0;
  for (const auto& l : h.data.labels) h.data.find_label(l.name);
  h.data.find_label("SYSTEM_START");
  return 0;
}

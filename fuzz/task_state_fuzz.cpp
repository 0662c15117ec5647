// The task state text of saved games: decoding, then encoding what was restored.
#include "fuzz/support/script_data_fuzz.h"
#include "vm/task_state.h"
#include "vm/tasks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestro::fuzz::ScriptDataHarness h;
  std::vector<std::string> names = {"main.kts", "b.kts"};
  auto list = kestro::sdk::write_script_list(names, {});
  h.data.load_script_list(list);
  kestro::TaskRecord task;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (kestro::decode_task_state(text, task, h.data, h.errors) != 0)
    (void)kestro::encode_task_state(task, h.data);
  return 0;
}

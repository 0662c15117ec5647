#pragma once
// A ScriptData over an empty game folder, ready for one loader to be fed fuzzer input. The
// seeds of the script-data corpora are the example game's ktbin files (title "Kestro Example").
#include <atomic>
#include <cstdint>
#include <vector>

#include "base/errors.h"
#include "resources/file_layer.h"
#include "tools/sdk/command_definitions.h"
#include "tools/sdk/script_writer.h"
#include "vm/script_data.h"

namespace kestro::fuzz {

struct ScriptDataHarness {
  ScriptDataHarness() {
    files.set_game_dir("/nonexistent-kestro-fuzz/");
    data.set_script_key(sdk::script_key_for_title("Kestro Example"));
    auto ktc = sdk::write_command_table(sdk::command_table_for_ktc());
    data.load_command_table(ktc);
  }
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  FileLayer files{errors};
  ScriptData data{errors, files};
};

}  // namespace kestro::fuzz

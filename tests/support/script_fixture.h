#pragma once
// Assembles script sources held in memory and loads the result through the runtime's loaders.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"
#include "resources/file_layer.h"
#include "tests/support/test_game.h"
#include "tools/sdk/script_compiler.h"
#include "tools/sdk/script_writer.h"
#include "vm/script_data.h"

namespace kestro::test {

// Sources by name; the first `scripts` are the script files in number order.
inline sdk::CompiledProgram assemble(const std::map<std::string, std::string>& sources,
                                     const std::vector<std::string>& scripts,
                                     std::vector<std::string>* errors = nullptr) {
  sdk::CompiledProgram program;
  std::vector<std::string> local;
  sdk::compile_program(
      scripts,
      [&](const std::string& name, std::string* out) {
        auto it = sources.find(name);
        if (it == sources.end()) return false;
        *out = it->second;
        return true;
      },
      program, errors ? *errors : local, sdk::CompileOptions{MessageLanguage::english, nullptr});
  if (!errors && !local.empty()) throw std::runtime_error(local.front());
  return program;
}

// Understands what the loaders hand to the evaluator in practice: a lone text constant. Anything
// else fails, as a variable reference does in load-time mode.
class ConstantTextFake : public ExpressionServices {
 public:
  int evaluate_text(std::span<const uint8_t> code, int, std::string& out) override {
    ++calls;
    return read_constant_text(code, out) ? 0 : -1;
  }
  void set_load_time_mode(bool on) override {
    load_time = on;
    ++mode_switches;
  }
  int calls = 0;
  int mode_switches = 0;
  bool load_time = false;
};

// A game folder with the compiled program, and a ScriptData over it.
struct LoadedScripts {
  explicit LoadedScripts(const sdk::CompiledProgram& program, const std::string& title = "T") {
    game.program = program;
    game.title = title;
    game.idle_script = false;
    game.write_all();
    files.set_game_dir(game.dir.path() + "/");
    data.set_script_key(sdk::script_key_for_title(title));
    data.set_expression_services(&fake);
  }
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  FileLayer files{errors};
  TestGame game;
  ConstantTextFake fake;
  ScriptData data{errors, files};
};

}  // namespace kestro::test

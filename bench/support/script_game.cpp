/*
 * Builds a minimal game folder from one script held in memory. The folder is made first, then the
 * source is compiled, and a source error throws before any of the game's files is written; the
 * catalogue, the configuration and the program follow in that order.
 */
#include "support/script_game.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/script_compiler.h"
#include "tools/sdk/script_writer.h"

namespace kestro::bench {

void write_script_game(const std::filesystem::path& dir, const std::string& source) {
  std::filesystem::create_directories(dir / "ktbin");
  auto write = [&](const std::string& rel, const sdk::Bytes& data) {
    // The temporary stream closes at the end of this statement, which flushes the file.
    std::ofstream(dir / rel, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  };
  sdk::CompiledProgram program;
  std::vector<std::string> errors;
  sdk::compile_program(
      {"main.kts"},
      [&](const std::string& name, std::string* out) {
        // The source comes from memory, not from disk, and any other name is refused.
        if (name != "main.kts") return false;
        *out = source;
        return true;
      },
      program, errors);
  if (!errors.empty()) throw std::runtime_error(errors.front());
  write("ktbin/kte.kbn", sdk::write_error_catalogue({{100010, "out of memory"}}));
  write("ktbin/ktcfg.kbn", sdk::write_configuration(ProjectConfig{}));
  std::string error;
  if (!sdk::write_program((dir / "ktbin").string(), program, sdk::script_key_for_title(""), &error))
    throw std::runtime_error(error);
}

}  // namespace kestro::bench

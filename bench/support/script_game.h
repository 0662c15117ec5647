#pragma once
#include <filesystem>
#include <string>

namespace kestro::bench {

// Compiles `source` as the game's only script file (main.kts) and writes a startable game into
// `dir`/ktbin: the compiled program, an error catalogue and a default configuration, under the
// empty title. Throws std::runtime_error on a source or write error.
void write_script_game(const std::filesystem::path& dir, const std::string& source);

}  // namespace kestro::bench

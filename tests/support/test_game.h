#pragma once
// Builds small game folders for tests: a temporary folder with the ktbin files that start-up
// needs, made with the SDK's writers.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/script_writer.h"
#include "vm/configuration.h"

namespace kestro::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& rel) const { return path_ + "/" + rel; }
  void write(const std::string& rel, const sdk::Bytes& data) const;
  void write_text(const std::string& rel, const std::string& text) const;

 private:
  std::string path_;
};

// A game folder with kte.kbn (the given entries), ktcfg.kbn (the given configuration) and the
// script files of `program` scrambled with the key of `title`.
struct TestGame {
  TempDir dir;
  ProjectConfig config;
  sdk::CompiledProgram program;
  std::string title;
  std::vector<std::pair<int, std::string>> catalogue = {{100010, "catalogue text"}};
  // A game without scripts gets one with SYSTEM_START that only waits, so that it starts.
  bool idle_script = true;
  void write_all() const;
};

// A private copy of the built example game inside `dir` (its path): runs of the same game folder
// are single-instance, so tests that run at the same time each need their own.
std::string copy_example_game(const TempDir& dir);

// Runs a program, returns its exit status; stdout and stderr are captured.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};
RunResult run_program(const std::vector<std::string>& argv);

}  // namespace kestro::test

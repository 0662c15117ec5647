#pragma once
// Runs assembled scripts in a headless engine frame by frame and lets a test state what it
// expects afterwards: how the run ended, the first error with its file and line, and the values
// of script variables read by their source names.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/engine.h"
#include "tests/support/test_game.h"

namespace kestro::test {

struct ScriptReport {
  int number = 0;
  ErrorLocation location;
};

class ScriptRun {
 public:
  // Sources by name; `scripts` are the script files in number order.
  explicit ScriptRun(const std::map<std::string, std::string>& sources,
                     const std::vector<std::string>& scripts = {"main.kts"},
                     std::vector<platform::BoxAnswer> answers = {});
  ~ScriptRun();

  // Runs frames until the run stops or `max_frames` frames have passed; returns the frames run.
  int run(int max_frames = 100);
  int frame();  // one frame: 0 go on, 1 the run ended

  bool stopped() const { return engine->state.stop.load() != 0; }
  // The first error reported (0: none).
  int error() const { return reports.empty() ? 0 : reports.front().number; }
  const ErrorLocation& error_location() const { return reports.front().location; }

  int64_t integer(const std::string& name, int64_t element = 0) const;
  double real(const std::string& name, int64_t element = 0) const;
  std::string text(const std::string& name, int64_t element = 0) const;

  TestGame game;
  std::unique_ptr<Engine> engine;
  std::vector<ScriptReport> reports;
  int frames = 0;

 private:
  const VariableSlot& slot(const std::string& name) const;
};

}  // namespace kestro::test

/*
 * Assembles scripts into a game folder and drives a headless engine over it frame by frame. The
 * constructor goes as far as start-up, so a constructed object is ready for frame() or run().
 * Reported errors gather in reports, while slot() joins a source name to the engine's variable
 * through the declaration's id.
 */
#include "tests/support/script_run.h"

#include <stdexcept>

#include "platform/platform.h"
#include "tests/support/script_fixture.h"

namespace kestro::test {

ScriptRun::ScriptRun(const std::map<std::string, std::string>& sources,
                     const std::vector<std::string>& scripts,
                     std::vector<platform::BoxAnswer> answers) {
  game.program = assemble(sources, scripts);
  game.write_all();
  EngineOptions o;
  o.game_dir = game.dir.path();
  o.args = {"kestro", game.dir.path()};
  platform::HeadlessOptions h;
  h.quiet_boxes = true;
  h.answers = std::move(answers);
  engine = std::make_unique<Engine>(std::move(o), platform::make_headless_platform(h));
  // Set before start-up so that errors reported there are recorded too.
  engine->errors.set_log_sink([this](int n, const std::string&, const ErrorLocation& l) {
    reports.push_back({n, l});
  });
  if (!engine->acquire_instance() || !engine->startup()) throw std::runtime_error("start-up");
}

ScriptRun::~ScriptRun() {
  engine->shutdown();
}

int ScriptRun::frame() {
  ++frames;
  return engine->frame();
}

int ScriptRun::run(int max_frames) {
  int n = 0;
  // The frame that ends the run is counted: ending on the third returns 3.
  while (n < max_frames) {
    ++n;
    if (frame() != 0) break;
  }
  return n;
}

const VariableSlot& ScriptRun::slot(const std::string& name) const {
  // A declaration with no slot is passed over, so a later one of the same name can still match.
  for (const auto& d : game.program.declarations)
    if (d.name == name)
      if (const VariableSlot* s = engine->script.variables.slot(d.id)) return *s;
  throw std::runtime_error("no variable " + name);
}

int64_t ScriptRun::integer(const std::string& name, int64_t element) const {
  // A negative element becomes a huge index, so at() throws for it as well.
  return slot(name).integers.at(size_t(element));
}
double ScriptRun::real(const std::string& name, int64_t element) const {
  return slot(name).reals.at(size_t(element));
}
std::string ScriptRun::text(const std::string& name, int64_t element) const {
  return slot(name).texts.at(size_t(element));
}

}  // namespace kestro::test

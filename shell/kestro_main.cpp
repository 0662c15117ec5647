// The runtime: kestro [options] [GAME_DIR]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "base/sjis.h"
#include "platform/system.h"
#include "shell/engine.h"
#include "shell/licences.h"

// The exit code is 0 after a printed text and 2 for a bad command line or input file; a run
// returns what the engine returns. The command line and the input file are checked before a
// platform is made.
int main(int argc, char** argv) {
  using namespace kestro;
  std::vector<std::string> args(argv, argv + argc);
  ParsedCommandLine cl = parse_command_line(args);
  switch (cl.action) {
    case ParsedCommandLine::Action::help:
      std::fputs(usage_text().c_str(), stdout);
      return 0;
    case ParsedCommandLine::Action::version:
      std::printf("kestro %s\n", KESTRO_VERSION);
      return 0;
    case ParsedCommandLine::Action::info:
      // The notices arrive in Shift-JIS, so they are turned back into UTF-8 for the standard
      // output.
      std::fputs(sjis_to_utf8(licence_notices()).c_str(), stdout);
      return 0;
    case ParsedCommandLine::Action::error:
      std::fprintf(stderr, "kestro: %s\n", cl.message.c_str());
      return 2;
    case ParsedCommandLine::Action::run:
      break;
  }
  EngineOptions& o = cl.options;
  o.executable = platform::executable_path();
  if (!o.input_file.empty()) {
    // A bad input file stops before the run: a replay that silently skipped steps would mislead.
    std::ifstream in(o.input_file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "kestro: cannot read the input file %s\n", o.input_file.c_str());
      return 2;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    auto script = std::make_shared<platform::InputScript>();
    std::string error;
    if (!platform::parse_input_script(text, o.input_file, *script, &error)) {
      std::fprintf(stderr, "kestro: %s\n", error.c_str());
      return 2;
    }
    o.input_script = std::move(script);
  }

  std::unique_ptr<platform::Platform> backend;
  if (!o.headless && !platform::display_available()) {
    std::fprintf(stderr, "kestro: no display found; running headless\n");
    o.headless = true;
  }
  if (!o.headless) {
    std::string error;
    backend = platform::make_sdl_platform(&error);
    // A failed SDL start is not fatal: setting headless here sends control into the block below,
    // which fills the empty backend.
    if (!backend) {
      std::fprintf(stderr, "kestro: cannot open the display (%s); running headless\n",
                   error.c_str());
      o.headless = true;
    }
  }
  // This is a second test and not an else, because both fallbacks above can set the flag after the
  // first one.
  if (o.headless) {
    platform::HeadlessOptions h;
    h.answers = o.answers;
    h.input_script = o.input_script;
    h.audio_out = o.audio_out;
    backend = platform::make_headless_platform(h);
  }
  // o refers into cl.options, so the headless platform must have its copies of the answers, the
  // input steps and the audio path before this move.
  Engine engine(std::move(o), std::move(backend));
  return engine.run();
}

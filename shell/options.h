#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/input_script.h"
#include "platform/platform.h"

namespace kestro {

struct EngineOptions {
  std::vector<std::string> args;          // the process arguments as given (argv)
  std::string executable;                 // our own file: the packaged-data trailer, restarts
  std::string game_dir;                   // empty: the executable's folder
  std::optional<std::string> title_utf8;  // overrides the game's short title
  int64_t max_frames = 0;                 // end after this many frames (0: no limit)
  // A script turn that runs this long without yielding is reported or questioned (0: never).
  int64_t script_time_limit_ms = 5000;
  std::string screenshot;     // PNG of window 0 at the end
  int64_t capture_every = 0;  // a PNG of window 0 every this many frames
  std::string capture_dir;    // ... into this folder
  bool headless = false;
  bool verbose = false;                      // trace lines to stderr
  std::string language;                      // --language: ja or en (empty: the locale)
  std::vector<platform::BoxAnswer> answers;  // headless message-box answers
  std::string input_file;                    // --input: a scripted input file (headless)
  std::string audio_out;                     // --audio-out: the headless mix as a WAV file
  std::shared_ptr<const platform::InputScript> input_script;  // parsed from it
  std::string project_dir;  // --project: the sources the SDK compiles in a development run
  int64_t compiler_time_limit_ms = 60000;  // --compiler-time-limit: the whole compiler link
  // The D-Bus the tray icon registers on; empty: the session bus (none in a headless run).
  std::string tray_bus_address;
};

struct ParsedCommandLine {
  enum class Action { run, help, version, info, error };
  Action action = Action::run;
  EngineOptions options;
  std::string message;  // for error
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& argv);
std::string usage_text();

}  // namespace kestro

#pragma once

namespace kestro {

namespace platform {
class Platform;
}
class Dispatcher;
struct FramePacer;
struct CommandTable;
struct RunState;

// What the run commands drive: end (13), command options (14), frame rate (28) and the
// commands whose arguments are only read.
struct RunCommandContext {
  Dispatcher& dispatch;
  RunState& state;
  FramePacer& pacer;
  platform::Platform& platform;
};

void bind_run_commands(CommandTable& table);

}  // namespace kestro

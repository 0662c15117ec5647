#pragma once

namespace kestro {

namespace platform {
class Platform;
}
class Dispatcher;
class ScriptData;
class ScriptTimers;
struct CommandTable;
struct Windows;

// What the engine-options command (93: keep running in the background and the script timers'
// switches) and the script-information command (94) drive.
struct SystemCommandContext {
  Dispatcher& dispatch;
  ScriptData& script;
  ScriptTimers& timers;
  Windows& windows;
  platform::Platform& platform;
};

void bind_system_commands(CommandTable& table);

}  // namespace kestro

#pragma once

namespace kestro {

namespace platform {
class Platform;
}
class Dispatcher;
class ErrorReporter;
class ScriptData;
class TaskScheduler;
struct CommandTable;
struct RunState;

// What task start (95), task end (96), task information (97) and wait (104) drive.
struct TaskCommandContext {
  Dispatcher& dispatch;
  ErrorReporter& errors;
  ScriptData& script;
  TaskScheduler& tasks;
  RunState& state;
  platform::Platform& platform;
};

void bind_task_commands(CommandTable& table);

}  // namespace kestro

#pragma once

namespace kestro {

class Dispatcher;
class ErrorReporter;
class Evaluator;
class ScriptData;
class TaskScheduler;
struct CommandTable;

// What blocks, loops, jumps, calls, returns and the label query drive: the current task's
// position and stacks.
struct ControlFlowContext {
  Dispatcher& dispatch;
  Evaluator& evaluator;
  ErrorReporter& errors;
  ScriptData& script;
  TaskScheduler& tasks;
};

void bind_control_flow_commands(CommandTable& table);

}  // namespace kestro

#pragma once

namespace kestro {

class Dispatcher;
class Evaluator;
class ScriptData;
struct CommandTable;

// What the declarations (25, 50, 92) and the assignment (53) drive.
struct VariableCommandContext {
  Dispatcher& dispatch;
  Evaluator& evaluator;
  ScriptData& script;
};

void bind_variable_commands(CommandTable& table);

}  // namespace kestro

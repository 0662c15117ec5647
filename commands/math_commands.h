#pragma once
#include <random>

namespace kestro {

class Dispatcher;
class Evaluator;
class ScriptData;
struct CommandTable;

// What the mathematics command (60) drives: its operands are evaluated by their own expression
// types, its random numbers come from the engine's one Mersenne Twister (seeded at start-up).
struct MathCommandContext {
  Dispatcher& dispatch;
  Evaluator& evaluator;
  ScriptData& script;
  std::mt19937& random;
};

void bind_math_commands(CommandTable& table);

}  // namespace kestro

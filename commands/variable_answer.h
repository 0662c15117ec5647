#pragma once
#include <cstdint>
#include <string_view>

namespace kestro {

class Dispatcher;
class ScriptData;

// Where a query command puts its answer: the variable given as parameter `out`. A text variable
// given a number (or the reverse) is error 101140, reported by the store, and the command goes on.
class VariableAnswer {
 public:
  VariableAnswer(Dispatcher& dispatch, ScriptData& script, int out)
      : d_(dispatch), script_(script), out_(out) {}
  bool text_target() const;
  int number(int64_t value);
  int text(std::string_view value);
  // What a missing window or node answers: 0, 0.0 or the empty text, whatever the variable holds.
  int nothing();

 private:
  Dispatcher& d_;
  ScriptData& script_;
  int out_;
};

}  // namespace kestro

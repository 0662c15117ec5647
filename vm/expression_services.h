#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace kestro {

// What the compiled-data loaders need of the expression evaluator: evaluating an argument's
// expression bytes as text (label names of jumps and calls, text initial values of variables),
// and the load-time mode in which variable opcodes read nothing and fail instead.
class ExpressionServices {
 public:
  virtual ~ExpressionServices() = default;
  // Evaluates `code` with the text entry for expression type `type` (1..4). Returns 0 and the
  // text in `out`, or -1 when the evaluation failed (an error may have been reported).
  virtual int evaluate_text(std::span<const uint8_t> code, int type, std::string& out) = 0;
  virtual void set_load_time_mode(bool on) = 0;
};

}  // namespace kestro

#pragma once
#include <cstdint>
#include <span>

#include "vm/variable_store.h"

namespace kestro {

class Evaluator;

// One argument's compiled expression and its expression type (1..4).
struct ArgumentExpression {
  std::span<const uint8_t> code;
  int type = 1;
};

// Operator bytes of the assignment command's target argument.
enum class AssignOperator : uint8_t {
  replace = 0,
  add = 1,
  subtract = 2,
  multiply = 3,
  divide = 4,
  remainder = 5,
  bit_and = 6,
  bit_or = 7,
  bit_xor = 8,
};

// The declaration commands (integer 50, real 25, text 92): the target names the variable and its
// dimension list, evaluated in declaration mode; every element then gets the value. Returns 0,
// or -1 after a failure (reported, except when an expression failed without a report).
int declare_variable(Evaluator& evaluator, VariableType type, const ArgumentExpression& target,
                     const ArgumentExpression& value);

// The assignment command (53): applies the operator byte to the target element, or sets the
// whole variable for a "v" target whatever the operator. Integer and real divisions and
// remainders by 0 leave the element unchanged; a text element takes replace and append only.
// Returns 0, or -1 after an error.
int assign(Evaluator& evaluator, const ArgumentExpression& target, uint8_t op,
           const ArgumentExpression& value);

// The assignment operators (0..8) on one value, as the assignment command applies them to an
// element; the writable system variables use them too.
void apply_integer_operator(int64_t& x, uint8_t op, int64_t v);
void apply_real_operator(double& x, uint8_t op, double v);

}  // namespace kestro

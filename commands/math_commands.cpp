// The mathematics command (60): the library functions, absolute value, power, random integers,
// the CRC-32 of a text and the value of an arithmetic text.
#include "commands/math_commands.h"

#include <algorithm>
#include <cmath>

#include "base/hash.h"
#include "commands/command_context.h"
#include "vm/arithmetic_text.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/script_data.h"

namespace kestro {

namespace {

namespace p = parameter::math;

// The selectors in the order in which the first one given decides.
constexpr int kSelectors[] = {p::sin,   p::cos,  p::tan,    p::asin,  p::acos,    p::sinh, p::cosh,
                              p::tanh,  p::atan, p::atan2,  p::sqrt,  p::abs,     p::exp,  p::log,
                              p::log10, p::pow,  p::random, p::crc32, p::evaluate};

bool real_type(int type) {
  return type == 2 || type == 4;
}

// An operand evaluated by the entry its own expression type selects (or in real mode).
double real_operand(MathCommandContext& c, int k, bool force_real = false) {
  const ArgumentExpression& a = c.dispatch.expression(k);
  if (force_real || real_type(a.type))
    return c.evaluator.evaluate_real(a.code, force_real ? 2 : a.type);
  return double(c.evaluator.evaluate_integer(a.code, a.type));
}

int64_t integer_operand(MathCommandContext& c, int k) {
  const ArgumentExpression& a = c.dispatch.expression(k);
  return c.evaluator.evaluate_integer(a.code, a.type);
}

// A random integer between x and y inclusive: the smaller plus the generator's next 32-bit
// output modulo the size of the range.
int64_t random_between(std::mt19937& random, int64_t x, int64_t y) {
  const int64_t low = std::min(x, y);
  const int64_t high = std::max(x, y);
  const uint64_t size = uint64_t(high) - uint64_t(low) + 1;
  const uint64_t r = uint64_t(random());
  // A range of all 2^64 values has no size in 64 bits: every output is already inside it.
  return int64_t(uint64_t(low) + (size == 0 ? r : r % size));
}

double library_function(int selector, double x, double y) {
  switch (selector) {
    case p::sin:
      return std::sin(x);
    case p::cos:
      return std::cos(x);
    case p::tan:
      return std::tan(x);
    case p::asin:
      return std::asin(x);
    case p::acos:
      return std::acos(x);
    case p::sinh:
      return std::sinh(x);
    case p::cosh:
      return std::cosh(x);
    case p::tanh:
      return std::tanh(x);
    case p::atan:
      return std::atan(x);
    case p::atan2:
      return std::atan2(x, y);  // x is the vertical coordinate, y the horizontal one
    case p::sqrt:
      return std::sqrt(x);
    case p::exp:
      return std::exp(x);
    case p::log:
      return std::log(x);
    case p::log10:
      return std::log10(x);
    default:
      return std::pow(x, y);
  }
}

int math_handler(MathCommandContext& c) {
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::math) != 0) return -1;
  int selector = -1;
  for (int s : kSelectors)
    if (d.argument_given(s)) {
      selector = s;
      break;
    }
  if (selector < 0) return 0;
  Evaluator& ev = c.evaluator;
  VariableStore& store = c.script.variables;
  const int out = d.argument_given(p::out);
  const VariableReference* ref = out ? &d.argument(out).reference : nullptr;
  auto store_number = [&](int64_t v) {
    return !ref || store.store_number(ref->target_id, ref->target_element, v) == 0 ? 0 : -1;
  };
  auto store_real = [&](double v) {
    return !ref || store.store_real(ref->target_id, ref->target_element, v) == 0 ? 0 : -1;
  };
  const std::string_view s = d.text(p::s).value_or(std::string_view());
  switch (selector) {
    case p::random: {
      const int64_t x = integer_operand(c, p::x);
      if (ev.failed()) return -1;
      const int64_t y = integer_operand(c, p::y);
      if (ev.failed()) return -1;
      return store_number(random_between(c.random, x, y));
    }
    case p::crc32:
      return store_number(int64_t(crc32_ieee(s)));
    case p::evaluate:
      return store_number(evaluate_arithmetic_text(s));
    case p::abs: {
      const ArgumentExpression& a = d.expression(p::x);
      if (!real_type(a.type)) {
        const int64_t x = ev.evaluate_integer(a.code, a.type);
        if (ev.failed()) return -1;
        return store_number(x < 0 ? int64_t(0 - uint64_t(x)) : x);
      }
      const double x = ev.evaluate_real(a.code, a.type);
      return ev.failed() ? -1 : store_real(std::fabs(x));
    }
    default: {
      const double x = real_operand(c, p::x, selector == p::sin || selector == p::cos);
      if (ev.failed()) return -1;
      double y = 0.0;
      if (selector == p::atan2 || selector == p::pow) {
        y = real_operand(c, p::y);
        if (ev.failed()) return -1;
      }
      return store_real(library_function(selector, x, y));
    }
  }
}

}  // namespace

void bind_math_commands(CommandTable& table) {
  table.handlers[command::math] = &bound<&EngineCommandContext::math, math_handler>;
}

}  // namespace kestro

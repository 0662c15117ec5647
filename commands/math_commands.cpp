// The mathematics command (60): the library functions, absolute value, power, random integers,
// the CRC-32 of a text and the value of an arithmetic text; position projection (61).
#include "commands/math_commands.h"

#include <algorithm>
#include <cmath>

#include "base/hash.h"
#include "commands/command_context.h"
#include "vm/arithmetic_text.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/number_text.h"
#include "vm/script_data.h"
#include "vm/system_value_source.h"
#include "vm/variable_store.h"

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

// Position projection (61): a layer position through a camera, from an integer array A (P0)
// and a real array B (P1) given as whole variables; the four results go into B[31..34].
class PositionProjection {
 public:
  explicit PositionProjection(MathCommandContext& c) : c_(c) {}

  int run() {
    namespace q = parameter::project_position;
    Dispatcher& d = c_.dispatch;
    if (d.read_arguments(command::project_position) != 0) return -1;
    const int pa = d.argument_given(q::ints);
    const int pb = d.argument_given(q::reals);
    if (!pa || !pb) return 0;
    a_ = d.argument(pa).reference.target_id;
    b_ = d.argument(pb).reference.target_id;
    const double s20 = B(20) / 100, s21 = B(21) / 100, z = B(5) + B(30);
    double x = 0, y = 0, sx = 0, sy = 0;
    if (A(7) != 0) {
      x = B(13) - B(18) * B(16) / 100;
      y = B(14) - B(19) * B(17) / 100;
      sx = B(16);
      sy = B(17);
    } else {
      const double u = B(3) + B(28), v = B(4) + B(29);
      const double k1 = std::pow(2.0, (z + B(27) - B(8)) / 100);
      const double k2 = std::pow(2.0, (z + B(27) - B(15)) / 100);
      const double rx = A(5) * 0.5 + B(11) * s20 + k1 * (B(6) - B(9) - s20 * u);
      const double ry = A(6) * 0.5 + B(12) * s21 + k1 * (B(7) - B(10) - s21 * v);
      double k = k2, nx = rx, ny = ry;
      if (A(1) != A(2)) {
        const double ex = rx + k1 * B(9), ey = ry + k1 * B(10);
        if (A(4) == 0) {
          nx = ex + k2 * (B(13) * s20 - B(18));
          ny = ey + k2 * (B(14) * s21 - B(19));
        } else {
          k = std::pow(2.0, (z + B(27) - B(24)) / 100);
          nx = ex + k * ((B(13) + B(22)) * s20 - B(18) - B(25));
          ny = ey + k * ((B(14) + B(23)) * s21 - B(19) - B(26));
        }
      }
      x = nx + (100 - B(16)) * B(18) * k / 100;
      y = ny + (100 - B(17)) * B(19) * k / 100;
      sx = B(16) * k;
      sy = B(17) * k;
    }
    const double results[] = {x, y, sx, sy};
    for (int i = 0; i < 4; ++i)
      if (store(31 + i, results[i]) != 0) return -1;
    return 0;
  }

 private:
  const VariableSlot* slot(int32_t id) const { return c_.script.variables.slot(id); }
  bool exists(int32_t id, int64_t e) const {
    const VariableSlot* s = slot(id);
    return s && e < s->element_count;
  }
  // An element past the variable reads 0; system variables read their values.
  double A(int64_t e) const { return value(a_, e); }
  double B(int64_t e) const { return value(b_, e); }
  double value(int32_t id, int64_t e) const {
    if (id < kFirstScriptVariableId)
      if (SystemValueSource* source = c_.evaluator.system_values()) {
        const VariableSlot* s = slot(id);
        if (s && s->type == VariableType::real) return source->system_real(id, e);
        return double(source->system_integer(id, e));
      }
    if (!exists(id, e)) return 0;
    const VariableSlot& s = *slot(id);
    if (s.type == VariableType::integer) return double(s.integers[size_t(e)]);
    if (s.type == VariableType::real) return s.reals[size_t(e)];
    return 0;
  }
  // Results go only into elements that exist: truncated toward zero into integers.
  int store(int64_t e, double v) {
    if (!exists(b_, e)) return 0;
    VariableStore& store = c_.script.variables;
    if (slot(b_)->type == VariableType::integer)
      return store.store_number(b_, e, truncate_to_int64(v)) == 0 ? 0 : -1;
    return store.store_real(b_, e, v) == 0 ? 0 : -1;  // a text variable: error 101140
  }

  MathCommandContext& c_;
  int32_t a_ = -1, b_ = -1;
};

int position_projection_handler(MathCommandContext& c) {
  return PositionProjection(c).run();
}

}  // namespace

void bind_math_commands(CommandTable& table) {
  table.handlers[command::math] = &bound<&EngineCommandContext::math, math_handler>;
  table.handlers[command::project_position] =
      &bound<&EngineCommandContext::math, position_projection_handler>;
}

}  // namespace kestro

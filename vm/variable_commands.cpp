/*
 * Carries out the script's declaration and assignment commands on top of the evaluator and the
 * variable store. Both commands evaluate the target first, which leaves an id with an element or a
 * dimension list in the evaluator, and then the value in the type of the destination. Assignment
 * then splits on the id: system ids go to the system value source or through an indirect handle,
 * script ids go to one element or to the whole variable. Evaluating the value replaces the
 * evaluator's reference, so whatever is needed of the target has to be taken out before that.
 */
#include "vm/variable_commands.h"
#include "vm/variable_store.h"

#include <algorithm>
#include <new>

#include "base/errors.h"
#include "vm/evaluator.h"
#include "vm/number_text.h"
#include "vm/system_value_source.h"

namespace kestro {

namespace {

// A size beyond the int32 range must not wrap into a small valid one: it saturates, and the
// element count test then refuses it.
int32_t dimension_size(int64_t v) {
  // 4294967297 would wrap to 1 and pass as a one-element array. Clamped to 2147483647 it makes
  // count_elements report 101100, and a very negative size stays negative and gives 101110.
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Signed overflow is undefined in C++, so add, subtract and multiply run on unsigned values modulo
// 2^64 and are converted back here: the largest int64 plus 1 becomes the smallest.
int64_t wrap(uint64_t v) {
  return int64_t(v);
}

void apply_integer(int64_t& x, uint8_t op, int64_t v) {
  // An operator byte above 8 matches no case and leaves x as it was.
  switch (AssignOperator(op)) {
    case AssignOperator::replace:
      x = v;
      break;
    case AssignOperator::add:
      x = wrap(uint64_t(x) + uint64_t(v));
      break;
    case AssignOperator::subtract:
      x = wrap(uint64_t(x) - uint64_t(v));
      break;
    case AssignOperator::multiply:
      x = wrap(uint64_t(x) * uint64_t(v));
      break;
    case AssignOperator::divide:
      if (v == 0) break;  // unchanged
      // The smallest int64 divided by -1 does not fit and can trap, so -1 is handled as a wrapping
      // negation, which gives that same value back. Other quotients truncate toward zero: -7 / 2
      // is -3.
      x = v == -1 ? wrap(0 - uint64_t(x)) : x / v;
      break;
    case AssignOperator::remainder:
      if (v == 0) break;
      // The remainder by -1 is 0 for every x, and answering directly avoids the same overflowing
      // division. Otherwise the sign follows x: -7 % 3 is -1.
      x = v == -1 ? 0 : x % v;
      break;
    case AssignOperator::bit_and:
      x &= v;
      break;
    case AssignOperator::bit_or:
      x |= v;
      break;
    case AssignOperator::bit_xor:
      x ^= v;
      break;
  }
}

void apply_real(double& x, uint8_t op, double v) {
  switch (AssignOperator(op)) {
    case AssignOperator::replace:
      x = v;
      return;
    case AssignOperator::add:
      x += v;
      return;
    case AssignOperator::subtract:
      x -= v;
      return;
    case AssignOperator::multiply:
      x *= v;
      return;
    case AssignOperator::divide:
      // Negative zero also compares equal to 0.0, so it leaves x unchanged too.
      if (v != 0.0) x /= v;
      return;
    case AssignOperator::remainder:
    case AssignOperator::bit_and:
    case AssignOperator::bit_or:
    case AssignOperator::bit_xor: {
      // The integer operators work on both operands truncated toward zero.
      int64_t a = truncate_to_int64(x);
      const int64_t b = truncate_to_int64(v);
      // Returning before x is written keeps its fraction: 7.9 with remainder by 0.5 (truncated to
      // 0) stays 7.9 and does not become 7.0. With 3.2 as the operand the result is 7 % 3 = 1.0.
      if (AssignOperator(op) == AssignOperator::remainder && b == 0) return;
      apply_integer(a, op, b);
      x = double(a);
      return;
    }
  }
}

// Applies the operator to one element of a script variable (or the variable an indirect system
// id names). The value is evaluated by the variable's type; an element outside changes nothing.
int assign_element(Evaluator& ev, int32_t id, int64_t element, uint8_t op,
                   const ArgumentExpression& value) {
  VariableStore& store = ev.variables();
  VariableSlot* s = store.slot(id);
  // An id without a slot is ignored before the value is evaluated, so an error in the value
  // expression does not show up here.
  if (!s) return 0;
  // Decided before the value is evaluated but acted on afterwards, so that a failing value
  // expression still returns -1 for an element outside. The later test against the array size uses
  // the size as it is at the time of the write.
  const bool inside = element >= 0 && element < s->element_count;
  const size_t e = size_t(element);
  switch (s->type) {
    case VariableType::integer: {
      const int64_t v = ev.evaluate_integer(value.code, value.type);
      if (ev.failed()) return -1;
      if (inside && e < s->integers.size()) apply_integer(s->integers[e], op, v);
      return 0;
    }
    case VariableType::real: {
      const double v = ev.evaluate_real(value.code, value.type);
      if (ev.failed()) return -1;
      if (inside && e < s->reals.size()) apply_real(s->reals[e], op, v);
      return 0;
    }
    case VariableType::text: {
      // Checked before evaluation and before the range test, so a wrong operator on a text
      // variable is an error even when the element lies outside.
      if (op != uint8_t(AssignOperator::replace) && op != uint8_t(AssignOperator::add)) {
        ev.errors().report_error_at(101140, true);
        return -1;
      }
      const std::string_view v = ev.evaluate_text_view(value.code, value.type);
      if (ev.failed()) return -1;
      if (!inside || e >= s->texts.size()) return 0;
      if (op == uint8_t(AssignOperator::replace)) return store.store_text(id, element, v);
      std::string& current = s->texts[e];
      // The limit counts bytes: 4090 + 5 is appended, 4090 + 6 leaves the text whole and unchanged
      // and still returns 0, so the script goes on.
      if (current.size() + v.size() > kMaxTextLength) return 0;  // too long: unchanged
      try {
        current.append(v);
      } catch (const std::bad_alloc&) {
        // A failed append leaves the old text in place, so only the report and the -1 are needed.
        ev.errors().report_error_at(100010, true);
        return -1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

// Uses the type and dimensions the variable already has: the store rebuilds its array with every
// element set to the value, so a 3 by 4 variable gets 12 copies. A slot that was never given a
// type is skipped with 0 and its value is not evaluated.
int assign_whole(Evaluator& ev, int32_t id, const ArgumentExpression& value) {
  VariableStore& store = ev.variables();
  const VariableSlot* s = store.slot(id);
  if (!s) return 0;
  switch (s->type) {
    case VariableType::integer: {
      const int64_t v = ev.evaluate_integer(value.code, value.type);
      return ev.failed() ? -1 : store.set_integer_variable(id, v);
    }
    case VariableType::real: {
      const double v = ev.evaluate_real(value.code, value.type);
      return ev.failed() ? -1 : store.set_real_variable(id, v);
    }
    case VariableType::text: {
      const std::string_view v = ev.evaluate_text_view(value.code, value.type);
      return ev.failed() ? -1 : store.set_text_variable(id, v);
    }
    default:
      return 0;
  }
}

// Writes through the handle of an indexed indirect reference (ids 50, 51, 52): the named
// variable must be of the id's type.
int assign_indirect(Evaluator& ev, const VariableReference& ref, uint8_t op,
                    const ArgumentExpression& value) {
  // A handle may only lead to a script variable; one that names a system id is refused here,
  // before the value is evaluated.
  if (ref.id == kIndirectType || ref.target_id < kFirstScriptVariableId) {
    ev.errors().report_error_at(101150, true);
    return -1;
  }
  const VariableSlot* t = ev.variables().slot(ref.target_id);
  const VariableType wanted = ref.id == kIndirectInteger ? VariableType::integer
                              : ref.id == kIndirectReal  ? VariableType::real
                                                         : VariableType::text;
  // The types must match exactly, with no conversion between integer and real. A target id beyond
  // the slot table ends here as well.
  if (!t || t->type != wanted) {
    ev.errors().report_error_at(108230, true);
    return -1;
  }
  return assign_element(ev, ref.target_id, ref.target_element, op, value);
}

int assign_system(Evaluator& ev, const VariableReference& ref, uint8_t op,
                  const ArgumentExpression& value) {
  // Has to come first: an indirect reference writes to a script variable and needs no system value
  // source.
  if (ref.indirect) return assign_indirect(ev, ref, op, value);
  SystemValueSource* source = ev.system_values();
  // The slot of a system id only supplies the type for evaluating the value; the write itself,
  // operator included, is left to the source.
  const VariableSlot* s = ev.variables().slot(ref.id);
  if (!source || !s || ref.whole) {
    ev.errors().report_error_at(101150, true);
    return -1;
  }
  switch (s->type) {
    case VariableType::integer: {
      const int64_t v = ev.evaluate_integer(value.code, value.type);
      return ev.failed() ? -1 : source->assign_integer(ref.id, ref.element, op, v);
    }
    case VariableType::real: {
      const double v = ev.evaluate_real(value.code, value.type);
      return ev.failed() ? -1 : source->assign_real(ref.id, ref.element, op, v);
    }
    case VariableType::text: {
      const std::string_view v = ev.evaluate_text_view(value.code, value.type);
      return ev.failed() ? -1 : source->assign_text(ref.id, ref.element, op, v);
    }
    default:
      ev.errors().report_error_at(101150, true);
      return -1;
  }
}

}  // namespace

int declare_variable(Evaluator& ev, VariableType type, const ArgumentExpression& target,
                     const ArgumentExpression& value) {
  // Declaration mode covers the target alone. It is switched off before the failure test so that
  // the early return cannot leave it on for later expressions.
  ev.set_declaration_mode(true);
  // The result is dropped; what counts is the reference and the dimension list the evaluator
  // records along the way.
  ev.evaluate_integer(target.code, 1);
  ev.set_declaration_mode(false);
  if (ev.failed()) return -1;
  const int32_t id = ev.reference().id;
  VariableStore& store = ev.variables();
  VariableSlot* s = store.slot(id);
  if (!s) {
    // The target names no variable with a slot: nothing to declare.
    ev.errors().report_error_at(108010, true);
    return -1;
  }
  const std::span<const int64_t> sizes = ev.declared_dimensions();
  // The sizes go into the slot before the value is set, because the store computes the element
  // count from them. An empty list gives dimension count 0, which the store counts as one element,
  // a scalar.
  s->dimension_count = uint8_t(sizes.size());
  std::fill_n(s->dimensions.begin(), 8, 0);
  for (size_t k = 0; k < sizes.size(); ++k) s->dimensions[k] = dimension_size(sizes[k]);

  switch (type) {
    case VariableType::integer: {
      const int64_t v = ev.evaluate_integer(value.code, value.type);
      return ev.failed() ? -1 : store.set_integer_variable(id, v);
    }
    case VariableType::real: {
      const double v = ev.evaluate_real(value.code, value.type);
      return ev.failed() ? -1 : store.set_real_variable(id, v);
    }
    case VariableType::text: {
      const std::string_view v = ev.evaluate_text_view(value.code, 3);
      return ev.failed() ? -1 : store.set_text_variable(id, v);
    }
    default:
      return -1;
  }
}

int assign(Evaluator& ev, const ArgumentExpression& target, uint8_t op,
           const ArgumentExpression& value) {
  if (ev.evaluate_reference(target.code, target.type) != 0) return -1;
  // The value's evaluation replaces the reference. Only the fields in use are read: a copy of
  // the whole record right after the evaluator stored it would stall on the wider loads.
  const VariableReference& ref = ev.reference();
  const int32_t id = ref.id;
  // A negative id makes the command do nothing, without evaluating the value and without an error.
  if (id < 0) return 0;
  if (id < kFirstScriptVariableId) {
    // This path does need a copy: assign_system reads the id and element after evaluating the
    // value. The calls below pass them by value beforehand.
    const VariableReference system = ref;
    return assign_system(ev, system, op, value);
  }
  if (ref.whole) return assign_whole(ev, id, value);
  return assign_element(ev, id, ref.element, op, value);
}

// Gives callers outside this file the same wrapping and division rules that elements get.
void apply_integer_operator(int64_t& x, uint8_t op, int64_t v) {
  apply_integer(x, op, v);
}

void apply_real_operator(double& x, uint8_t op, double v) {
  apply_real(x, op, v);
}

}  // namespace kestro

/*
 * Carries a query's result into the script variable named by the output parameter. Each method
 * looks the reference up afresh, then hands its id and element to the variable store. When the
 * parameter was not given, nothing is written and the result is still 0.
 */
#include "commands/variable_answer.h"

#include "vm/dispatch.h"
#include "vm/script_data.h"

namespace kestro {

namespace {
// argument_given yields 0 for a parameter that was not given, which becomes a null pointer here.
const VariableReference* output(const Dispatcher& d, int out) {
  const int p = d.argument_given(out);
  return p ? &d.argument(p).reference : nullptr;
}
}  // namespace

bool VariableAnswer::text_target() const {
  const VariableReference* r = output(d_, out_);
  if (!r) return false;
  const VariableSlot* slot = script_.variables.slot(r->target_id);
  return slot && slot->type == VariableType::text;
}

int VariableAnswer::number(int64_t value) {
  const VariableReference* r = output(d_, out_);
  if (!r) return 0;
  script_.variables.store_number(r->target_id, r->target_element, value);
  return 0;
}

int VariableAnswer::text(std::string_view value) {
  const VariableReference* r = output(d_, out_);
  if (!r) return 0;
  script_.variables.store_text(r->target_id, r->target_element, value);
  return 0;
}

// Matches the zero to the slot's type, so a text or real variable does not receive a plain number.
int VariableAnswer::nothing() {
  const VariableReference* r = output(d_, out_);
  if (!r) return 0;
  const VariableSlot* slot = script_.variables.slot(r->target_id);
  if (!slot) return 0;
  if (slot->type == VariableType::text) return text("");
  if (slot->type == VariableType::real)
    script_.variables.store_real(r->target_id, r->target_element, 0.0);
  else
    number(0);
  return 0;
}

}  // namespace kestro

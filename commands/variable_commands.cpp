// The declarations (25 real, 50 integer, 92 text) and the assignment (53).
#include "commands/variable_commands.h"

#include "commands/command_context.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/script_data.h"
#include "vm/variable_commands.h"

namespace kestro {

namespace {

// The target and the value of the declarations and the assignment are evaluated by their
// commands (declaration mode, reference-only); reading them beforehand could fail on a variable
// that the instruction is about to create or resize.
constexpr uint64_t kTargetAndValue = 0b11;
static_assert(parameter::int_declare::variable == 0 && parameter::int_declare::value == 1 &&
              parameter::real_declare::variable == 0 && parameter::real_declare::value == 1 &&
              parameter::text_declare::variable == 0 && parameter::text_declare::value == 1 &&
              parameter::assign::target == 0 && parameter::assign::value == 1);

template <int Id, VariableType Type>
int declaration_handler(VariableCommandContext& c) {
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(Id, kTargetAndValue) != 0) return -1;
  return declare_variable(c.evaluator, Type, d.expression(parameter::int_declare::variable),
                          d.expression(parameter::int_declare::value)) == 0
             ? 0
             : -1;
}

// The assignment evaluates both its arguments itself. When the command table defines no others,
// the argument reader would only copy the records, so they are taken as they are: this is the
// commonest instruction.
int assignment_handler(VariableCommandContext& c) {
  namespace p = parameter::assign;
  Dispatcher& d = c.dispatch;
  const CommandDefinition* def = c.script.commands.definition(command::assign);
  if (def && def->parameters.size() > 2) {
    if (d.read_arguments(command::assign, kTargetAndValue) != 0) return -1;
    const int target = d.argument_given(p::target);
    const uint8_t op = target ? d.argument(target).operator_byte : 0;
    return assign(c.evaluator, d.expression(p::target), op, d.expression(p::value)) == 0 ? 0 : -1;
  }
  const Dispatcher::RecordedArgument target = d.recorded_argument(p::target);
  const Dispatcher::RecordedArgument value = d.recorded_argument(p::value);
  return assign(c.evaluator, target.expression, target.operator_byte, value.expression) == 0 ? 0
                                                                                             : -1;
}

constexpr auto kVariables = &EngineCommandContext::variables;

}  // namespace

void bind_variable_commands(CommandTable& table) {
  auto& h = table.handlers;
  h[command::real_declare] =
      &bound<kVariables, declaration_handler<command::real_declare, VariableType::real>>;
  h[command::int_declare] =
      &bound<kVariables, declaration_handler<command::int_declare, VariableType::integer>>;
  h[command::text_declare] =
      &bound<kVariables, declaration_handler<command::text_declare, VariableType::text>>;
  h[command::assign] = &bound<kVariables, assignment_handler>;
}

}  // namespace kestro

// The handlers of the commands implemented so far, bound over the default handler. Each reads its
// parameters through the argument workspace and returns 0 to continue or -1 to end the turn.
#include <algorithm>
#include <climits>

#include "graphics/layer_commands.h"
#include "presentation/layer_cursor.h"
#include "shell/engine.h"
#include "vm/dispatch.h"
#include "vm/tasks.h"
#include "vm/variable_commands.h"

namespace kestro {

namespace {

// The target and the value of the declarations and the assignment are evaluated by their
// commands (declaration mode, reference-only); reading them beforehand could fail on a variable
// that the instruction is about to create or resize.
constexpr uint64_t kTargetAndValue = 0b11;

int command_end_handler(Engine& e) {
  if (e.dispatch.read_arguments(13) != 0) return -1;
  return e.command_end(e.dispatch.number(0));  // the stop flag it sets ends the turn
}

int command_frame_rate_handler(Engine& e) {
  if (e.dispatch.read_arguments(28) != 0) return -1;
  return e.command_frame_rate(e.dispatch.number(0), e.dispatch.number(1)) == 0 ? 0 : -1;
}

// Parameter k + 2 sets the option byte of command k. Parameter indexes stop at 99, so the
// guard only matters for a damaged table, but the byte array has no slot beyond id 120.
int command_options_handler(Engine& e) {
  Dispatcher& d = e.dispatch;
  if (d.read_arguments(14) != 0) return -1;
  for (int k = 1; k < kCommandSlots; ++k)
    if (const int64_t* v = d.number(k + 2)) d.command_options[size_t(k)] = uint8_t(*v);
  return 0;
}

template <int Id>
int read_only_handler(Engine& e) {
  return e.dispatch.read_arguments(Id) != 0 ? -1 : 0;
}

template <int Id, VariableType Type>
int declaration_handler(Engine& e) {
  Dispatcher& d = e.dispatch;
  if (d.read_arguments(Id, kTargetAndValue) != 0) return -1;
  return declare_variable(e.evaluator, Type, d.expression(0), d.expression(1)) == 0 ? 0 : -1;
}

// The assignment evaluates both its arguments itself. When the command table defines no others,
// the argument reader would only copy the records, so they are taken as they are: this is the
// commonest instruction.
int assignment_handler(Engine& e) {
  Dispatcher& d = e.dispatch;
  const CommandDefinition* def = e.script.commands.definition(53);
  if (def && def->parameters.size() > 2) {
    if (d.read_arguments(53, kTargetAndValue) != 0) return -1;
    const int target = d.argument_given(0);
    const uint8_t op = target ? d.argument(target).operator_byte : 0;
    return assign(e.evaluator, d.expression(0), op, d.expression(1)) == 0 ? 0 : -1;
  }
  const Dispatcher::RecordedArgument target = d.recorded_argument(0);
  const Dispatcher::RecordedArgument value = d.recorded_argument(1);
  return assign(e.evaluator, target.expression, target.operator_byte, value.expression) == 0 ? 0
                                                                                             : -1;
}

int input_switches_handler(Engine& e) {
  Dispatcher& d = e.dispatch;
  if (d.read_arguments(49) != 0) return -1;
  e.input.command_input_switches(d.number(0), d.number(1), d.number(2));
  return 0;
}

int mouse_cursor_handler(Engine& e) {
  Dispatcher& d = e.dispatch;
  if (d.read_arguments(69) != 0) return -1;
  Input::CursorParameters p;
  p.mode = d.number(0);
  p.idle_time = d.number(1);
  p.wake_move = d.number(2);
  p.wake_click = d.number(3);
  p.wake_wheel = d.number(4);
  p.x = d.number(5);
  p.y = d.number(6);
  p.shape = d.number(7);
  e.input.command_mouse_cursor(e.platform(), e.windows, p, e.platform().now_ms());
  // Parameters 8 and 9 are the hot spot of a cursor made from the layer of parameter 10.
  if (const int layer = d.argument_given(10)) {
    const ArgumentSlot& s = d.argument(layer);
    return set_layer_cursor(e, s.text_view(),
                            int(std::clamp<int64_t>(d.number_or(8, 0), INT32_MIN, INT32_MAX)),
                            int(std::clamp<int64_t>(d.number_or(9, 0), INT32_MIN, INT32_MAX)));
  }
  return 0;
}

}  // namespace

void bind_dispatch_handlers(CommandTable& table) {
  auto& h = table.handlers;
  h[13] = &command_end_handler;
  h[14] = &command_options_handler;
  h[15] = &read_only_handler<15>;
  h[88] = &read_only_handler<88>;
  h[99] = &read_only_handler<99>;
  h[51] = &no_operation_handler;  // its arguments are not even read
  h[28] = &command_frame_rate_handler;
  h[25] = &declaration_handler<25, VariableType::real>;
  h[50] = &declaration_handler<50, VariableType::integer>;
  h[92] = &declaration_handler<92, VariableType::text>;
  h[53] = &assignment_handler;
  h[49] = &input_switches_handler;
  h[69] = &mouse_cursor_handler;
  bind_task_handlers(table);
  bind_control_flow_handlers(table);
  bind_layer_handlers(table);
}

}  // namespace kestro

// Append value (112), append literal (108) and end of message (81).
#include "commands/message_commands.h"

#include <array>

#include "base/bytes.h"
#include "base/errors.h"
#include "commands/command_context.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/evaluator.h"
#include "vm/message_buffer.h"
#include "vm/number_text.h"
#include "vm/script_data.h"
#include "vm/tasks.h"

namespace kestro {

namespace {

// Turns an append result into a handler's return value. Overflow has its own error; any other
// failure is reported as a value that is too long.
int report(MessageCommandContext& c, MessageBuffer::Append result) {
  if (result == MessageBuffer::Append::ok) return 0;
  c.errors.report_error_at(
      result == MessageBuffer::Append::overflow ? kErrorMessageOverflow : kErrorMessageValueTooLong,
      true);
  return -1;
}

// Evaluates the argument by its type here and appends the result as text.
int message_value_handler(MessageCommandContext& c) {
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::message_value) != 0) return -1;
  const ArgumentExpression& value = d.expression(parameter::message_value::value);
  Evaluator& ev = c.evaluator;
  // Declared outside the switch because text is only a view into it and must stay valid until the
  // append.
  std::array<char, 400> number{};
  std::string_view text;
  switch (value.type) {
    case 1:
      text = {number.data(),
              format_integer(ev.evaluate_integer(value.code, value.type), number.data())};
      break;
    case 2:
      text = {number.data(), format_real(ev.evaluate_real(value.code, value.type), number.data())};
      break;
    case 3:
      text = ev.evaluate_text_view(value.code, value.type);
      break;
    // Any other type appends nothing and counts as success.
    default:
      return 0;
  }
  // Checked before the append, so a failed evaluation adds nothing to the message.
  if (ev.failed()) return -1;
  return report(c, c.message.append_value(text));
}

// Passes the argument's code on as it stands; nothing is evaluated.
int message_literal_handler(MessageCommandContext& c) {
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::message_literal) != 0) return -1;
  return report(c, c.message.append_literal(d.expression(parameter::message_literal::text).code));
}

// Closes the message and makes the current task wait. Without a current task the message is still
// ended, but no marks or wait are stored.
int message_end_handler(MessageCommandContext& c) {
  Dispatcher& d = c.dispatch;
  TaskRecord* task = c.tasks.current();
  // The marks are the first two words of the instruction's first argument record; an
  // instruction written without one leaves them 0 rather than reading its neighbour's record.
  if (task) {
    // Cleared first, so marks of an earlier message cannot survive when this instruction has no
    // argument record.
    task->message_marks = {};
    const ScriptFile* file = d.current_file();
    const auto i = uint32_t(d.current_instruction());
    // The unsigned cast lets one comparison cover both ends: a negative index would become a huge
    // number and fail it.
    if (file && i < file->argument_counts.size() && file->argument_counts[i] > 0) {
      // first_argument holds a byte offset into the file image; the marks are the little-endian
      // words at bytes 0 and 4 from there.
      const uint8_t* record = file->image.data() + file->first_argument[i];
      task->message_marks = {int32_t(load_le32(record)), int32_t(load_le32(record + 4))};
    }
  }
  c.message.end_message();
  if (task) task->message_wait = 1;
  return -1;  // the turn ends; the task's next turn clears the buffer
}

constexpr auto kMessage = &EngineCommandContext::message;

}  // namespace

void bind_message_commands(CommandTable& table) {
  auto& h = table.handlers;
  h[command::message_value] = &bound<kMessage, message_value_handler>;
  h[command::message_literal] = &bound<kMessage, message_literal_handler>;
  h[command::message_end] = &bound<kMessage, message_end_handler>;
}

}  // namespace kestro

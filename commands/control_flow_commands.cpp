// Blocks, loops, jumps, calls and returns: the commands that move a task's position and keep its
// three stacks.
#include "commands/control_flow_commands.h"

#include "base/errors.h"
#include "commands/command_context.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/evaluator.h"
#include "vm/script_data.h"
#include "vm/tasks.h"

namespace kestro {

namespace {

int nothing_open(ControlFlowContext& e, int command, int opener) {
  e.errors.report_error_at(
      kErrorNothingOpen, true,
      {FormatArg(e.script.commands.name(command)), FormatArg(e.script.commands.name(command)),
       FormatArg(e.script.commands.name(opener))});
  return -1;
}

int too_deep(ControlFlowContext& e, int command) {
  e.errors.report_error_at(
      kErrorNestedTooDeep, true,
      {FormatArg(e.script.commands.name(command)), FormatArg(e.script.commands.name(command)), 64});
  return -1;
}

// The length field of the instruction's k-th argument record (1-based): an instruction index.
int32_t length_field(const Dispatcher& d, int k) {
  return d.argument_count() >= k ? int32_t(d.argument(k).length) : 0;
}

int64_t first_value(const Dispatcher& d) {
  return d.argument_count() >= 1 ? d.argument(1).value : 0;
}

// N of the leave and repeat commands: 0 when the command does nothing.
int64_t level_count(const Dispatcher& d) {
  const int64_t* v = d.number(0);
  if (!v) return 1;
  return *v > 0 ? *v : 0;
}

int block_open_handler(ControlFlowContext& e) {
  Dispatcher& d = e.dispatch;
  TaskRecord* t = e.tasks.current();
  if (d.read_arguments(44) != 0 || !t) return -1;
  if (t->block_depth + 1 >= kStackFrames) return too_deep(e, 44);
  BlockFrame& f = t->block(t->block_depth);
  f.start = d.current_instruction();
  f.loop_depth = uint8_t(t->loop_depth);
  f.end = length_field(d, 3);
  ++t->block_depth;
  t->block(t->block_depth);
  if (first_value(d) == 0) {
    const int32_t alternative = length_field(d, 2);
    t->position.instruction = alternative != 0 ? alternative : f.end;
  }
  return 0;
}

int block_else_handler(ControlFlowContext& e) {
  Dispatcher& d = e.dispatch;
  TaskRecord* t = e.tasks.current();
  if (!t || t->block_depth == 0) return nothing_open(e, 11, 44);
  if (d.read_arguments(11) != 0) return -1;
  if (d.argument_count() == 0) return 0;
  if (first_value(d) == 0) {
    const int32_t next = length_field(d, 2);
    t->position.instruction = next != 0 ? next : t->block(t->block_depth - 1).end;
  }
  return 0;
}

int block_skip_handler(ControlFlowContext& e) {
  TaskRecord* t = e.tasks.current();
  if (!t || t->block_depth == 0) return nothing_open(e, 45, 44);
  t->position.instruction = t->block(t->block_depth - 1).end;
  return 0;
}

template <int Id>
int block_leave_or_repeat(ControlFlowContext& e) {
  constexpr int command = Id;
  Dispatcher& d = e.dispatch;
  TaskRecord* t = e.tasks.current();
  if (d.read_arguments(command) != 0 || !t) return -1;
  const int64_t n = level_count(d);
  if (n == 0) return 0;
  if (n > t->block_depth) return nothing_open(e, command, 44);
  const int depth = int(t->block_depth - n + 1);
  const BlockFrame& f = t->block(depth - 1);
  t->loop_depth = int8_t(f.loop_depth);
  if (command == 46) {
    t->block_depth = int8_t(depth);
    t->position.instruction = f.end;
  } else {
    t->block_depth = int8_t(depth - 1);  // the opening instruction opens the block anew
    t->position.instruction = f.start;
  }
  return 0;
}

int block_close_handler(ControlFlowContext& e) {
  TaskRecord* t = e.tasks.current();
  if (!t || t->block_depth == 0) return nothing_open(e, 48, 44);
  --t->block_depth;
  t->block(t->block_depth).end = 0;
  return 0;
}

int loop_open_handler(ControlFlowContext& e) {
  Dispatcher& d = e.dispatch;
  TaskRecord* t = e.tasks.current();
  if (d.read_arguments(55) != 0 || !t) return -1;
  if (t->loop_depth + 1 >= kStackFrames) return too_deep(e, 55);
  LoopFrame& f = t->loop(t->loop_depth);
  f.body = d.current_instruction() + 1;
  f.block_depth = uint8_t(t->block_depth);
  f.end = length_field(d, 2);
  f.counter = 1;
  f.count = first_value(d);
  ++t->loop_depth;
  t->loop(t->loop_depth);
  if (f.count == 0) {
    f.counter = 0;
    t->position.instruction = f.end;
  }
  return 0;
}

int loop_close_handler(ControlFlowContext& e) {
  TaskRecord* t = e.tasks.current();
  if (!t) return -1;
  if (t->loop_depth == 0) {
    e.errors.report_error_at(kErrorLoopCloseWithoutLoop, true, {});
    return -1;
  }
  LoopFrame& f = t->loop(t->loop_depth - 1);
  if (f.count == -1 || f.counter < f.count) {
    ++f.counter;
    t->position.instruction = f.body;
    t->block_depth = int8_t(f.block_depth);
    return 0;
  }
  --t->loop_depth;
  f.counter = 0;
  f.count = 0;
  f.body = 0;
  return 0;
}

template <int Id>
int loop_leave_or_next(ControlFlowContext& e) {
  constexpr int command = Id;
  Dispatcher& d = e.dispatch;
  TaskRecord* t = e.tasks.current();
  if (d.read_arguments(command) != 0 || !t) return -1;
  const int64_t n = level_count(d);
  if (n == 0) return 0;
  if (n > t->loop_depth) return nothing_open(e, command, 55);
  const int depth = int(t->loop_depth - n + 1);
  t->loop_depth = int8_t(depth);
  LoopFrame& f = t->loop(depth - 1);
  if (command == 56) {
    f.counter = 0;
    f.count = 0;
  }
  t->position.instruction = f.end;
  t->block_depth = int8_t(f.block_depth);
  return 0;
}

// Block and loop depths of a label, counted from the level that called the running routine.
int enter_label_depths(ControlFlowContext& e, TaskRecord& t, const Label& l) {
  int blocks = l.block_depth;
  int loops = l.loop_depth;
  if (t.call_depth > 0) {
    const CallFrame& caller = t.call(t.call_depth - 1);
    blocks += caller.block_depth;
    loops += caller.loop_depth;
  }
  if (blocks > 63) return too_deep(e, 44);
  if (loops > 63) return too_deep(e, 55);
  t.block_depth = int8_t(blocks);
  t.loop_depth = int8_t(loops);
  for (int i = 0; i <= blocks; ++i) t.block(i);
  for (int i = 0; i <= loops; ++i) t.loop(i);
  return 0;
}

int label_missing(ControlFlowContext& e, const ArgumentSlot& s) {
  e.errors.report_error_at(kErrorLabelMissing, true, {FormatArg(s.text_view())});
  return -1;
}

int jump_handler(ControlFlowContext& e) {
  Dispatcher& d = e.dispatch;
  TaskRecord* t = e.tasks.current();
  if (!t) return -1;
  int32_t label = -1;
  const ScriptFile* f = d.current_file();
  const ArgumentRecord first = f->argument(uint32_t(d.current_instruction()), 0);
  if (f->argument_counts[size_t(d.current_instruction())] == 0) return 0;
  if (first.length >= kResolvedJumpFlag) {
    label = int32_t(first.length & 0x0FFFFFFF);
    if (size_t(label) >= e.script.labels.size()) label = -1;
  }
  if (label < 0) {
    if (d.read_arguments_as_text(42) != 0) return -1;
    const ArgumentSlot& s = d.argument(1);
    label = e.script.find_label(s.text_view());
    if (label < 0) return label_missing(e, s);
  }
  const Label& l = e.script.labels[size_t(label)];
  if (enter_label_depths(e, *t, l) != 0) return -1;
  return e.tasks.position_at_label(*t, label);
}

struct Counts {
  int integers, reals, texts;
};

Counts counts_of(uint16_t w) {
  auto clamp = [](int n) { return n > 16 ? 16 : n; };
  return {clamp((w >> 3) & 31), clamp(((w & 7) << 2) | ((w >> 14) & 3)), clamp((w >> 9) & 31)};
}

// Stores the values of parameter indexes first_i + i, first_r + i and first_t + i (i = 1..count).
void store_values(ControlFlowContext& e, CallValues& v, Counts c, int first_i, int first_r,
                  int first_t) {
  Dispatcher& d = e.dispatch;
  v.counts = {uint8_t(c.integers), uint8_t(c.reals), uint8_t(c.texts)};
  for (int i = 1; i <= 16; ++i) {
    if (i <= c.integers) {
      const int64_t* n = d.number(first_i + i);
      v.integers[size_t(i)] = n ? *n : 0;
      v.present[0][size_t(i)] = n ? 1 : 0;
    }
    if (i <= c.reals) {
      const int p = d.argument_given(first_r + i);
      v.reals[size_t(i)] =
          p ? e.evaluator.evaluate_real(d.argument(p).expression.code, d.argument(p).type) : 0.0;
      v.present[1][size_t(i)] = p ? 1 : 0;
    }
    if (i <= c.texts) {
      const int p = d.argument_given(first_t + i);
      if (p)
        v.texts[size_t(i)].assign(d.argument(p).text.get(), d.argument(p).text_length);
      else
        v.texts[size_t(i)].clear();
      v.present[2][size_t(i)] = p ? 1 : 0;
    }
  }
}

// The label of a call read through the argument workspace: stores the parameters unless the
// label is the only argument; then the label resolved by the loader or the one its text names.
// -1 after a report, or when the call gives no label.
int32_t call_label(ControlFlowContext& e, CallFrame& callee, Counts c) {
  Dispatcher& d = e.dispatch;
  const bool label_only = d.argument_count() == 1 && d.argument_given(0) == 1;
  if (!label_only) store_values(e, callee.parameters, c, 0, 16, 32);
  const int p = d.argument_given(0);
  if (!p) return -1;
  const ArgumentSlot& s = d.argument(p);
  int32_t label = int32_t(s.type) | (int32_t(s.operator_byte) << 8);
  if (label == 0 || size_t(label) >= e.script.labels.size()) {
    const std::string_view text = e.evaluator.evaluate_text_view(s.expression.code, 3);
    if (e.evaluator.failed()) return -1;
    label = e.script.find_label(text);
    if (label < 0) {
      e.errors.report_error_at(kErrorLabelMissing, true, {FormatArg(text)});
      return -1;
    }
  }
  return label;
}

// The label of a call whose only argument is its label, resolved by the loader (its type word
// holds the label number); -1 otherwise.
int32_t resolved_lone_label(const ControlFlowContext& e, const ScriptFile& f, uint32_t i) {
  if (f.argument_counts[i] != 1) return -1;
  const ArgumentRecord a = f.argument(i, 0);
  if (a.parameter != 0 || a.type_word == 0 || a.type_word >= e.script.labels.size()) return -1;
  return int32_t(a.type_word);
}

int call_handler(ControlFlowContext& e) {
  Dispatcher& d = e.dispatch;
  TaskRecord* t = e.tasks.current();
  const ScriptFile* f = d.current_file();
  const uint32_t i = uint32_t(d.current_instruction());
  // A call of a resolved label without parameters leaves nothing for the argument reader to do
  // (the label's text is only needed when the loader could not resolve it).
  int32_t label = resolved_lone_label(e, *f, i);
  if (label < 0 && d.read_arguments_as_text(43, 1) != 0) return -1;
  if (!t) return -1;
  if (t->call_depth + 1 >= kStackFrames) return too_deep(e, 43);
  CallFrame& callee = t->call(t->call_depth + 1);
  const Counts c = counts_of(f->command_words[i]);
  callee.parameters.counts = {uint8_t(c.integers), uint8_t(c.reals), uint8_t(c.texts)};
  if (label < 0) label = call_label(e, callee, c);
  if (label < 0) return -1;
  CallFrame& here = t->call(t->call_depth);
  here.return_index = int32_t(i + 1);
  here.return_file = uint16_t(t->position.file);
  here.call_line = f->line(i);
  here.block_depth = uint8_t(t->block_depth);
  here.loop_depth = uint8_t(t->loop_depth);
  ++t->call_depth;
  return e.tasks.position_at_label(*t, label);
}

int return_handler(ControlFlowContext& e) {
  Dispatcher& d = e.dispatch;
  TaskRecord* t = e.tasks.current();
  const ScriptFile* f = d.current_file();
  const uint32_t i = uint32_t(d.current_instruction());
  // A return without results leaves nothing for the argument reader to do.
  const bool results = f->argument_counts[i] > 0;
  if (results && d.read_arguments(79) != 0) return -1;
  if (!t) return -1;
  if (t->call_depth == 0) {
    if (t->system) {
      e.errors.report_error_at(
          kErrorNothingOpen, true,
          {FormatArg(e.script.commands.name(79)), FormatArg(e.script.commands.name(79)),
           FormatArg(e.script.commands.name(43))});
      return -1;
    }
    e.tasks.end_task(e.tasks.current_node());
    return -1;
  }
  CallFrame& caller = t->call(t->call_depth - 1);
  const Counts c = counts_of(f->command_words[i]);
  caller.results.counts = {uint8_t(c.integers), uint8_t(c.reals), uint8_t(c.texts)};
  if (results) store_values(e, caller.results, c, -1, 15, 31);
  --t->call_depth;
  t->position.instruction = caller.return_index;
  if (caller.return_file != t->position.file) return e.tasks.enter_file(*t, caller.return_file);
  return 0;
}

int label_exists_handler(ControlFlowContext& e) {
  Dispatcher& d = e.dispatch;
  if (d.read_arguments(52) != 0) return -1;
  if (!d.argument_given(2)) return 0;
  const int lp = d.argument_given(0);
  const int op = d.argument_given(1);
  if (!op) return 0;
  const ArgumentSlot& s = d.argument(lp ? lp : op);
  const bool found = lp && e.script.find_label(s.text_view()) >= 0;
  const VariableReference& ref = d.argument(op).reference;
  const VariableSlot* slot = e.script.variables.slot(ref.target_id);
  if (!slot) return 0;
  if (slot->type == VariableType::text) {
    e.errors.report_error_at(kErrorTextOutput, true, {});
    return -1;
  }
  // An element outside the variable is left alone: the stores refuse it without a report.
  if (slot->type == VariableType::real)
    e.script.variables.store_real(ref.target_id, ref.target_element, found ? 1.0 : 0.0);
  else
    e.script.variables.store_number(ref.target_id, ref.target_element, found ? 1 : 0);
  return 0;
}

constexpr auto kControlFlow = &EngineCommandContext::control_flow;

}  // namespace

void bind_control_flow_commands(CommandTable& table) {
  auto& h = table.handlers;
  h[command::block_open] = &bound<kControlFlow, block_open_handler>;
  h[command::block_else] = &bound<kControlFlow, block_else_handler>;
  h[command::block_skip] = &bound<kControlFlow, block_skip_handler>;
  h[command::block_leave] = &bound<kControlFlow, block_leave_or_repeat<command::block_leave>>;
  h[command::block_repeat] = &bound<kControlFlow, block_leave_or_repeat<command::block_repeat>>;
  h[command::block_close] = &bound<kControlFlow, block_close_handler>;
  h[command::loop_open] = &bound<kControlFlow, loop_open_handler>;
  h[command::loop_leave] = &bound<kControlFlow, loop_leave_or_next<command::loop_leave>>;
  h[command::loop_next] = &bound<kControlFlow, loop_leave_or_next<command::loop_next>>;
  h[command::loop_close] = &bound<kControlFlow, loop_close_handler>;
  h[command::jump] = &bound<kControlFlow, jump_handler>;
  h[command::call_label] = &bound<kControlFlow, call_handler>;
  h[command::return_] = &bound<kControlFlow, return_handler>;
  h[command::label_exists] = &bound<kControlFlow, label_exists_handler>;
}

}  // namespace kestro

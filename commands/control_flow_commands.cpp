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

// Argument positions, not parameter indexes: these handlers take the record at a fixed place in
// the instruction, where the compiler puts it, whatever parameter it gives. The argument
// workspace counts positions from 1, a script file's records count from 0.
constexpr int kFirstPosition = 1;
constexpr uint32_t kFirstRecord = 0;
// The records whose length fields hold the instruction indexes of branches and ends.
constexpr int kElsePosition = 2;        // block open: where the next branch starts
constexpr int kBlockEndPosition = 3;    // block open: the instruction after the block
constexpr int kNextBranchPosition = 2;  // else: where the next branch starts
constexpr int kLoopEndPosition = 2;     // loop open: the instruction after the loop

// The length field of the instruction's k-th argument record (1-based): an instruction index.
int32_t length_field(const Dispatcher& d, int k) {
  return d.argument_count() >= k ? int32_t(d.argument(k).length) : 0;
}

// The condition of block open and else, the count of loop open.
int64_t first_value(const Dispatcher& d) {
  return d.argument_count() >= kFirstPosition ? d.argument(kFirstPosition).value : 0;
}

// N of the leave and repeat commands: 0 when the command does nothing.
int64_t level_count(const Dispatcher& d) {
  // The four commands that use it give it as the same parameter.
  constexpr int kCount = parameter::block_leave::count;
  static_assert(parameter::block_repeat::count == kCount &&
                parameter::loop_leave::count == kCount && parameter::loop_next::count == kCount);
  const int64_t* v = d.number(kCount);
  if (!v) return 1;
  return *v > 0 ? *v : 0;
}

int block_open_handler(ControlFlowContext& e) {
  Dispatcher& d = e.dispatch;
  TaskRecord* t = e.tasks.current();
  if (d.read_arguments(command::block_open) != 0 || !t) return -1;
  if (t->block_depth + 1 >= kStackFrames) return too_deep(e, command::block_open);
  BlockFrame& f = t->block(t->block_depth);
  f.start = d.current_instruction();
  f.loop_depth = uint8_t(t->loop_depth);
  f.end = length_field(d, kBlockEndPosition);
  ++t->block_depth;
  t->block(t->block_depth);
  if (first_value(d) == 0) {
    const int32_t alternative = length_field(d, kElsePosition);
    t->position.instruction = alternative != 0 ? alternative : f.end;
  }
  return 0;
}

int block_else_handler(ControlFlowContext& e) {
  Dispatcher& d = e.dispatch;
  TaskRecord* t = e.tasks.current();
  if (!t || t->block_depth == 0) return nothing_open(e, command::block_else, command::block_open);
  if (d.read_arguments(command::block_else) != 0) return -1;
  if (d.argument_count() == 0) return 0;
  if (first_value(d) == 0) {
    const int32_t next = length_field(d, kNextBranchPosition);
    t->position.instruction = next != 0 ? next : t->block(t->block_depth - 1).end;
  }
  return 0;
}

int block_skip_handler(ControlFlowContext& e) {
  TaskRecord* t = e.tasks.current();
  if (!t || t->block_depth == 0) return nothing_open(e, command::block_skip, command::block_open);
  t->position.instruction = t->block(t->block_depth - 1).end;
  return 0;
}

template <int Id>
int block_leave_or_repeat(ControlFlowContext& e) {
  Dispatcher& d = e.dispatch;
  TaskRecord* t = e.tasks.current();
  if (d.read_arguments(Id) != 0 || !t) return -1;
  const int64_t n = level_count(d);
  if (n == 0) return 0;
  if (n > t->block_depth) return nothing_open(e, Id, command::block_open);
  const int depth = int(t->block_depth - n + 1);
  const BlockFrame& f = t->block(depth - 1);
  t->loop_depth = int8_t(f.loop_depth);
  if (Id == command::block_leave) {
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
  if (!t || t->block_depth == 0) return nothing_open(e, command::block_close, command::block_open);
  --t->block_depth;
  t->block(t->block_depth).end = 0;
  return 0;
}

int loop_open_handler(ControlFlowContext& e) {
  Dispatcher& d = e.dispatch;
  TaskRecord* t = e.tasks.current();
  if (d.read_arguments(command::loop_open) != 0 || !t) return -1;
  if (t->loop_depth + 1 >= kStackFrames) return too_deep(e, command::loop_open);
  LoopFrame& f = t->loop(t->loop_depth);
  f.body = d.current_instruction() + 1;
  f.block_depth = uint8_t(t->block_depth);
  f.end = length_field(d, kLoopEndPosition);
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
  Dispatcher& d = e.dispatch;
  TaskRecord* t = e.tasks.current();
  if (d.read_arguments(Id) != 0 || !t) return -1;
  const int64_t n = level_count(d);
  if (n == 0) return 0;
  if (n > t->loop_depth) return nothing_open(e, Id, command::loop_open);
  const int depth = int(t->loop_depth - n + 1);
  t->loop_depth = int8_t(depth);
  LoopFrame& f = t->loop(depth - 1);
  if (Id == command::loop_leave) {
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
  if (blocks > 63) return too_deep(e, command::block_open);
  if (loops > 63) return too_deep(e, command::loop_open);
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
  const ArgumentRecord first = f->argument(uint32_t(d.current_instruction()), kFirstRecord);
  if (f->argument_counts[size_t(d.current_instruction())] == 0) return 0;
  if (first.length >= kResolvedJumpFlag) {
    label = int32_t(first.length & 0x0FFFFFFF);
    if (size_t(label) >= e.script.labels.size()) label = -1;
  }
  if (label < 0) {
    if (d.read_arguments_as_text(command::jump) != 0) return -1;
    const ArgumentSlot& s = d.argument(kFirstPosition);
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

// A call's values and a return's results are three runs of 16 consecutive parameters.
static_assert(parameter::call_label::i16 == parameter::call_label::i1 + 15 &&
              parameter::call_label::r16 == parameter::call_label::r1 + 15 &&
              parameter::call_label::t16 == parameter::call_label::t1 + 15);
static_assert(parameter::return_::i16 == parameter::return_::i1 + 15 &&
              parameter::return_::r16 == parameter::return_::r1 + 15 &&
              parameter::return_::t16 == parameter::return_::t1 + 15);

// Stores value i (i = 1..count) of each kind from parameter first_i + i - 1, first_r + i - 1 and
// first_t + i - 1: the first parameters of the three runs.
void store_values(ControlFlowContext& e, CallValues& v, Counts c, int first_i, int first_r,
                  int first_t) {
  Dispatcher& d = e.dispatch;
  v.counts = {uint8_t(c.integers), uint8_t(c.reals), uint8_t(c.texts)};
  for (int i = 1; i <= 16; ++i) {
    if (i <= c.integers) {
      const int64_t* n = d.number(first_i + i - 1);
      v.integers[size_t(i)] = n ? *n : 0;
      v.present[0][size_t(i)] = n ? 1 : 0;
    }
    if (i <= c.reals) {
      const int p = d.argument_given(first_r + i - 1);
      v.reals[size_t(i)] =
          p ? e.evaluator.evaluate_real(d.argument(p).expression.code, d.argument(p).type) : 0.0;
      v.present[1][size_t(i)] = p ? 1 : 0;
    }
    if (i <= c.texts) {
      const int p = d.argument_given(first_t + i - 1);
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
  namespace p = parameter::call_label;
  Dispatcher& d = e.dispatch;
  const bool label_only = d.argument_count() == 1 && d.argument_given(p::label) == kFirstPosition;
  if (!label_only) store_values(e, callee.parameters, c, p::i1, p::r1, p::t1);
  const int label_position = d.argument_given(p::label);
  if (!label_position) return -1;
  const ArgumentSlot& s = d.argument(label_position);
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
  const ArgumentRecord a = f.argument(i, kFirstRecord);
  if (a.parameter != parameter::call_label::label || a.type_word == 0 ||
      a.type_word >= e.script.labels.size())
    return -1;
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
  // The reader leaves the label to call_label: a label the loader resolved holds its number
  // where an expression's type would be.
  constexpr uint64_t kLabel = uint64_t(1) << parameter::call_label::label;
  if (label < 0 && d.read_arguments_as_text(command::call_label, kLabel) != 0) return -1;
  if (!t) return -1;
  if (t->call_depth + 1 >= kStackFrames) return too_deep(e, command::call_label);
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
  if (results && d.read_arguments(command::return_) != 0) return -1;
  if (!t) return -1;
  if (t->call_depth == 0) {
    if (t->system) {
      e.errors.report_error_at(kErrorNothingOpen, true,
                               {FormatArg(e.script.commands.name(command::return_)),
                                FormatArg(e.script.commands.name(command::return_)),
                                FormatArg(e.script.commands.name(command::call_label))});
      return -1;
    }
    e.tasks.end_task(e.tasks.current_node());
    return -1;
  }
  CallFrame& caller = t->call(t->call_depth - 1);
  const Counts c = counts_of(f->command_words[i]);
  caller.results.counts = {uint8_t(c.integers), uint8_t(c.reals), uint8_t(c.texts)};
  if (results)
    store_values(e, caller.results, c, parameter::return_::i1, parameter::return_::r1,
                 parameter::return_::t1);
  --t->call_depth;
  t->position.instruction = caller.return_index;
  if (caller.return_file != t->position.file) return e.tasks.enter_file(*t, caller.return_file);
  return 0;
}

int label_exists_handler(ControlFlowContext& e) {
  namespace p = parameter::label_exists;
  Dispatcher& d = e.dispatch;
  if (d.read_arguments(command::label_exists) != 0) return -1;
  if (!d.argument_given(p::query)) return 0;
  const int lp = d.argument_given(p::label);
  const int op = d.argument_given(p::out);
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

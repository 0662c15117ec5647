// Task start (95), task end (96), task information (97) and wait (104).
#include "commands/task_commands.h"

#include "base/errors.h"
#include "base/run_state.h"
#include "commands/command_context.h"
#include "graphics/layer_path.h"
#include "platform/platform.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/script_data.h"
#include "vm/task_state.h"
#include "vm/tasks.h"
#include "vm/variable_store.h"

namespace kestro {

namespace {

// The task name of the task parameter: 1 for a group name, 0 for a task, -1 when absent or
// empty.
int task_name(TaskCommandContext& e, std::string& out) {
  // Task start, end and information give the name as the same parameter.
  constexpr int kTask = parameter::task_start::task;
  static_assert(parameter::task_end::task == kTask && parameter::task_info::task == kTask);
  Dispatcher& d = e.dispatch;
  const int p = d.argument_given(kTask);
  // argument_given returns the argument's position, 0 when absent, which is why it doubles as the
  // index. An empty text counts as absent, so callers then act on the current task.
  if (!p || d.argument(p).text_length == 0) return -1;
  const ArgumentSlot& s = d.argument(p);
  return graphics::normalize_layer_path(out, s.text_view(), "", true, nullptr) == 1 ? 1 : 0;
}

// Works out a new z-order from the old one. Subtract, multiply and divide give at least 1: 10 - 4
// = 6, but 3 - 5 gives 1, and 1 / 2 = 0 becomes 1. Add and plain replace have no such floor.
int64_t apply_operator(uint8_t op, int64_t base, int64_t v) {
  switch (op) {
    case 1:
      return base + v;
    case 2:
      return base > v ? base - v : 1;
    case 3: {
      const int64_t p = int64_t(uint64_t(base) * uint64_t(v));
      return p > 0 ? p : 1;
    }
    case 4:
      if (v == 0) return base;
      if (v == -1 && base == INT64_MIN) return 1;  // the quotient does not fit
      return base / v > 0 ? base / v : 1;
    default:
      return v;
  }
}

// The task state text of the start command. A deep task's state is longer than an argument can
// carry (the evaluator cuts texts at 4095 bytes): when the argument was cut from the text of the
// variable it read, the state is taken from that variable whole.
std::string_view state_text(TaskCommandContext& e, const ArgumentSlot& s) {
  const std::string_view cut = s.text_view();
  const VariableReference& ref = s.reference;
  // The whole text is used when the cut reached the limit, the reference names a script variable
  // directly, and that variable begins with the cut text. The returned view may point into the
  // variable, so it must be used before the variable changes.
  if (cut.size() < kMaxTextLength || ref.id < kFirstScriptVariableId || ref.id != ref.target_id)
    return cut;
  const std::string* whole = e.script.variables.text_element(ref.id, ref.element);
  if (whole && whole->size() > cut.size() && std::string_view(*whole).starts_with(cut))
    return *whole;
  return cut;
}

// Starts a task, or changes one that exists. With a label the task is created if needed and put at
// that label with fresh parameters; without one, its z-order, flags or state are altered and its
// position stays unless a state is given.
int task_start_handler(TaskCommandContext& e) {
  namespace p = parameter::task_start;
  Dispatcher& d = e.dispatch;
  TaskScheduler& ts = e.tasks;
  if (d.read_arguments(command::task_start) != 0) return -1;
  std::string name;
  const int kind = task_name(e, name);
  TaskNode* node = nullptr;
  if (kind == 1) {
    e.errors.report_error_at(
        kErrorTaskIsGroup, true,
        {FormatArg(e.script.commands.name(command::task_start)), FormatArg(name)});
    return -1;
  }
  if (kind < 0) {
    node = ts.current_node();
    if (node) name = node->name;
  } else {
    node = ts.find(name, 0);
  }
  const bool now = d.argument_given(p::now) != 0;
  int64_t z = 1;
  bool have_z = false;
  if (d.argument_given(p::z) && !now) {
    const int64_t base = node ? node->z_order : 1;
    // The operator applies to the existing task's z-order, or to 1 for one yet to be created:
    // adding 5 to a task at 10 gives 15. An existing task moves at once, ahead of the label checks
    // below.
    z = apply_operator(d.argument(d.argument_given(p::z)).operator_byte, base, *d.number(p::z));
    have_z = true;
    if (node && node->parent) node->parent->reorder(node, z);
  }
  const int label_arg = d.argument_given(p::label);
  if (!node && !label_arg) {
    e.errors.report_error_at(
        kErrorTaskMissing, true,
        {FormatArg(e.script.commands.name(command::task_start)), FormatArg(name)});
    return -1;
  }
  if (label_arg) {
    const ArgumentSlot& s = d.argument(label_arg);
    const std::string_view label_text = s.text_view();
    // Looked up before create, so a missing label leaves no empty task behind.
    const int32_t label = e.script.find_label(label_text);
    if (label < 0) {
      e.errors.report_error_at(kErrorLabelMissing, true, {FormatArg(label_text)});
      return -1;
    }
    if (!node) node = ts.create(name, have_z ? z : 1);
    if (!node) return -1;
    TaskRecord& r = *node->record;
    if (ts.position_at_label(r, label) != 0) return -1;
    // A start at a label clears what an earlier start passed, so parameters left out read 0 or
    // empty. Element 0 stays 0, because the loop fills 1..10.
    r.integer_parameters.fill(0);
    r.real_parameters.fill(0);
    for (auto& t : r.text_parameters) t.clear();
    // int1..int10 and real1..real10 are two runs of consecutive parameters.
    static_assert(p::int10 == p::int1 + 9 && p::real10 == p::real1 + 9);
    for (int i = 1; i <= 10; ++i) {
      if (const int64_t* v = d.number(p::int1 + i - 1)) r.integer_parameters[size_t(i)] = *v;
      if (const int64_t* v = d.number(p::real1 + i - 1)) r.real_parameters[size_t(i)] = double(*v);
    }
  }
  // A node without a record has no flags, state or position to set, so the command ends here,
  // before now is acted on.
  if (!node->record) return 0;
  TaskRecord& r = *node->record;
  if (const int64_t* v = d.number(p::flag_a)) r.run_a = uint8_t(*v);
  if (const int64_t* v = d.number(p::flag_b)) r.run_b = uint8_t(*v);
  if (const int state = d.argument_given(p::state)) {
    const int32_t file = r.position.file;
    if (decode_task_state(state_text(e, d.argument(state)), r, e.script, e.errors) == 0) return -1;
    if (r.position.file != file || !e.script.script_file(file)) {
      const int32_t restored = r.position.file;
      // Decoding has already overwritten the file number. The old one is put back so that
      // enter_file starts from the file the task was in and gets the restored one as its target.
      // This also happens when the number is unchanged but script_file has nothing for it.
      r.position.file = file;
      if (ts.enter_file(r, restored) != 0) return -1;
    }
  }
  if (now) {
    e.state.rerun_request = 1;
    // With now, z is not the task's z-order but the one the rerun pass resumes from.
    if (const int64_t* v = d.number(p::z)) e.state.resume_id = *v;
  }
  return 0;
}

int task_end_handler(TaskCommandContext& e) {
  Dispatcher& d = e.dispatch;
  TaskScheduler& ts = e.tasks;
  if (d.read_arguments(command::task_end) != 0) return -1;
  std::string name;
  const int kind = task_name(e, name);
  TaskNode* current = ts.current_node();
  if (kind < 0) {
    // A system task may not end itself this way. For others -1 is returned after the end, because
    // the running task is gone and its turn must not go on.
    if (current && current->record && !current->record->system) {
      ts.end_task(current);
      return -1;
    }
    e.errors.report_error_at(kErrorEndingSystemTask, true,
                             {FormatArg(e.script.commands.name(command::task_end))});
    return -1;
  }
  if (name == "SYSTEM") {
    e.errors.report_error_at(kErrorEndingSystemTask, true,
                             {FormatArg(e.script.commands.name(command::task_end))});
    return -1;
  }
  TaskNode* node = ts.find(name, -1);
  if (!node) {
    e.errors.report_error_at(
        kErrorTaskMissing, true,
        {FormatArg(e.script.commands.name(command::task_end)), FormatArg(name)});
    return -1;
  }
  // The turn ends when the task ends itself; another task of the same name in another group is
  // not the running one.
  const bool self = node == current;
  // self is taken before this call, since node may no longer exist after it.
  ts.end_task(node);
  return self ? -1 : 0;
}

int wait_handler(TaskCommandContext& e) {
  Dispatcher& d = e.dispatch;
  if (d.read_arguments(command::wait) != 0) return -1;
  TaskRecord* r = e.tasks.current();
  if (!r) return 0;
  // Frames win over milliseconds and 0 counts as not given: frames 0 with ms 500 waits 500 ms. The
  // -1 ends the turn here with no error reported.
  if (const int64_t* f = d.number(parameter::wait::frames); f && *f != 0) {
    r->wait_frames = int32_t(*f);
    return -1;
  }
  if (const int64_t* ms = d.number(parameter::wait::ms); ms && *ms != 0) {
    r->wait_until = e.platform.now_ms() + uint32_t(*ms);
    if (r->wait_until == 0) r->wait_until = 1;  // 0 means no wait
    return -1;
  }
  return 0;
}

// Stores an integer answer into the output element (out); a text output is refused, except for
// the answer about a missing task, which is the empty text there.
int store_answer(TaskCommandContext& e, int64_t value, bool text_output_allowed = false) {
  Dispatcher& d = e.dispatch;
  const int p = d.argument_given(parameter::task_info::out);
  if (!p) return 0;
  // The target id and element are used because they can differ from the ones the script named. An
  // id without a slot stores nothing and still succeeds, as does a call without an output.
  const VariableReference& ref = d.argument(p).reference;
  VariableSlot* slot = e.script.variables.slot(ref.target_id);
  if (!slot) return 0;
  if (slot->type == VariableType::text) {
    if (text_output_allowed)
      return e.script.variables.store_text(ref.target_id, ref.target_element, "") == 0 ? 0 : -1;
    e.errors.report_error_at(kErrorTextOutput, true, {});
    return -1;
  }
  if (slot->type == VariableType::real)
    return e.script.variables.store_real(ref.target_id, ref.target_element, double(value)) == 0
               ? 0
               : -1;
  return e.script.variables.store_number(ref.target_id, ref.target_element, value) == 0 ? 0 : -1;
}

int task_info_handler(TaskCommandContext& e) {
  namespace p = parameter::task_info;
  Dispatcher& d = e.dispatch;
  if (d.read_arguments(command::task_info) != 0) return -1;
  std::string name;
  const int kind = task_name(e, name);
  TaskNode* node = kind < 0 ? e.tasks.current_node() : e.tasks.find(name, 0);
  // A missing task is an answer, not an error: 0, or an empty text, so a script can test for a
  // task before using it. A node without a record answers the same way.
  if (!node || !node->record) return store_answer(e, 0, true);
  const TaskRecord& r = *node->record;
  // One question is answered per call: the first one found in this order decides, and later ones
  // are ignored.
  if (d.argument_given(p::exists)) return store_answer(e, 1);
  if (d.argument_given(p::flag_a)) return store_answer(e, r.run_a);
  if (d.argument_given(p::flag_b)) return store_answer(e, r.run_b);
  if (d.argument_given(p::z)) return store_answer(e, node->z_order);
  // The outermost call: the level that made the first call, or the task itself at depth 0.
  const bool called = r.call_depth > 0 && r.calls[0];
  const int32_t outer_file = called ? r.calls[0]->return_file : r.position.file;
  const bool is_current = &r == e.tasks.current();
  const ScriptFile* file = e.script.script_file(r.position.file);
  // The running task's instruction comes from the dispatcher. For another task the one before its
  // stored position is used; with position 0 that is -1, and the line is then 0.
  const int32_t executed = is_current ? d.current_instruction() : r.position.instruction - 1;
  const int64_t line = file && executed >= 0 ? file->line(uint32_t(executed)) : 0;
  auto file_name = [&](int32_t n) {
    return n >= 0 && size_t(n) < e.script.script_names.size() ? e.script.script_names[size_t(n)]
                                                              : std::string();
  };
  // Text answers are stored directly, since store_answer takes integers. When both names are asked
  // for, the current file wins over the outer one.
  if (d.argument_given(p::file_name) || d.argument_given(p::outer_file_name)) {
    const int out = d.argument_given(p::out);
    if (!out) return 0;
    const VariableReference& ref = d.argument(out).reference;
    const std::string name =
        file_name(d.argument_given(p::file_name) ? r.position.file : outer_file);
    return e.script.variables.store_text(ref.target_id, ref.target_element, name) == 0 ? 0 : -1;
  }
  if (d.argument_given(p::file)) return store_answer(e, r.position.file);
  if (d.argument_given(p::line)) return store_answer(e, line);
  if (d.argument_given(p::outer_file)) return store_answer(e, outer_file);
  if (d.argument_given(p::outer_line))
    return store_answer(e, called ? r.calls[0]->call_line : line);
  if (d.argument_given(p::mark1)) return store_answer(e, r.message_marks[0]);
  if (d.argument_given(p::mark2)) return store_answer(e, r.message_marks[1]);
  if (d.argument_given(p::block_depth)) return store_answer(e, r.block_depth);
  if (d.argument_given(p::call_depth)) return store_answer(e, r.call_depth);
  if (d.argument_given(p::loop_depth)) return store_answer(e, r.loop_depth);
  // The encoded text is handed to the variable uncut; state_text in the start command reads it
  // back from there when the argument was cut.
  if (d.argument_given(p::state)) {
    const int out = d.argument_given(p::out);
    if (!out) return 0;
    const VariableReference& ref = d.argument(out).reference;
    return e.script.variables.store_text(ref.target_id, ref.target_element,
                                         encode_task_state(r, e.script)) == 0
               ? 0
               : -1;
  }
  return 0;
}

// Selects the part of the engine context that the handlers here take; each binding below pairs it
// with one handler.
constexpr auto kTasks = &EngineCommandContext::tasks;

}  // namespace

void bind_task_commands(CommandTable& table) {
  auto& h = table.handlers;
  h[command::task_start] = &bound<kTasks, task_start_handler>;
  h[command::task_end] = &bound<kTasks, task_end_handler>;
  h[command::task_info] = &bound<kTasks, task_info_handler>;
  h[command::wait] = &bound<kTasks, wait_handler>;
}

}  // namespace kestro

#include "vm/dispatch.h"

#include <iterator>

#include "base/bytes.h"
#include "base/errors.h"
#include "platform/platform.h"
#include "vm/range_classes.h"
#include "vm/script_data.h"

namespace kestro {

namespace {

// Classes 3..27 look only at the low 32 bits, as an unsigned distance from the minimum.
bool inside_low32(int64_t value, int64_t minimum, int64_t maximum) {
  return uint32_t(uint32_t(uint64_t(value)) - uint32_t(minimum)) <=
         uint32_t(uint32_t(maximum) - uint32_t(minimum));
}

}  // namespace

Dispatcher::Dispatcher(ScriptData& script, Evaluator& evaluator, ErrorReporter& errors,
                       platform::Platform& platform, std::atomic<uint8_t>& stop)
    : script_(script), evaluator_(evaluator), errors_(errors), platform_(platform), stop_(stop) {
  command_options.fill(1);
}

void Dispatcher::install(CommandContext& context) {
  context_ = &context;
  context.dispatcher = this;
  script_.set_entry_handler(&entry_handler);
  errors_.set_location_source([this] { return current_location(); });
}

std::optional<ErrorLocation> Dispatcher::current_location() const {
  // By number: a reload of the script list replaces the file records.
  const ScriptFile* f = file_ ? script_.script_file(file_number_) : nullptr;
  if (!f) return std::nullopt;
  ErrorLocation loc;
  const auto& names = script_.script_names;
  if (file_number_ >= 0 && size_t(file_number_) < names.size())
    loc.file = names[size_t(file_number_)];
  else
    loc.file = script_file_name(file_number_);
  loc.line = f->line(uint32_t(instruction_));
  loc.present = true;
  return loc;
}

int Dispatcher::select() const {
  return run_in_background || !paused_ ? 1 : 0;
}

// Running off the end of a file (or into one that failed to load) would read outside its tables:
// the task's turn ends with a report instead. Out of line, so that dispatch needs no stack frame.
[[gnu::noinline, gnu::cold]] int Dispatcher::no_instruction(const CurrentTask& task) {
  errors_.report_error(kErrorNoInstruction, true,
                       {FormatArg(script_file_name(task.file)), task.instruction});
  return -1;
}

int Dispatcher::dispatch_one(CurrentTask& task) {
  const ScriptFile* f = script_.script_file(task.file);
  if (!f || !f->loaded || task.instruction < 0 ||
      uint32_t(task.instruction) >= f->instruction_count) [[unlikely]]
    return no_instruction(task);
  const uint32_t i = uint32_t(task.instruction);
  task.instruction = int32_t(i + 1);
  task_ = &task;
  file_ = f;
  file_number_ = task.file;
  instruction_ = int32_t(i);
  const CommandHandler handler = select() ? f->command_handlers[i] : f->entry_handlers[i];
  return handler(*context_);
}

CommandHandler Dispatcher::current_command_handler() const {
  return file_->command_handlers[size_t(instruction_)];
}

int Dispatcher::wait_while_paused() {
  while (paused_) {
    update_pause_state();
    if (!paused_) break;
    if (pump_while_paused && !pump_while_paused()) return 1;
    if (stop_.load()) return 1;
    platform_.sleep_ms(10);
  }
  return 0;
}

int entry_handler(CommandContext& context) {
  Dispatcher& d = *context.dispatcher;
  if (d.wait_while_paused() != 0) return 1;
  return d.current_command_handler()(context);
}

void Dispatcher::update_pause_state() {
  if (run_in_background) {
    // Running in the background ends an activity pause without counting its time, as before.
    paused_ = false;
    pause_sources_ &= uint8_t(~kActivityPause);
    return;
  }
  const bool active = game_window ? game_window().active : true;
  if (!active && !paused_) {
    paused_ = true;
    begin_pause(kActivityPause);
  } else if (active && paused_) {
    paused_ = false;
    end_pause(kActivityPause);
  }
}

void Dispatcher::begin_pause(uint8_t source) {
  if (pause_sources_ & source) return;
  if (pause_sources_ == 0) pause_started_ = platform_.now_ms();
  pause_sources_ |= source;
}

void Dispatcher::end_pause(uint8_t source) {
  if (!(pause_sources_ & source)) return;
  pause_sources_ &= uint8_t(~source);
  if (pause_sources_ == 0) paused_total_ms_ += uint32_t(platform_.now_ms() - pause_started_);
}

void Dispatcher::pause_run() {
  begin_pause(kScriptPause);
}

void Dispatcher::resume_run() {
  end_pause(kScriptPause);
}

int Dispatcher::read(int command, bool text_as_type3, uint64_t deferred) {
  // Only the entries of the previous instruction can be set.
  for (int p = 0; p < count_; ++p)
    if (slots_[size_t(p)].parameter < kParameterIndexes)
      positions_[slots_[size_t(p)].parameter] = 0;
  count_ = 0;
  if (!file_) return 0;
  const ScriptFile& f = *file_;
  const uint32_t i = uint32_t(instruction_);
  const int n = f.argument_counts[i];
  if (n == 0) return 0;
  const auto& definitions = script_.commands.definitions;
  const CommandDefinition* def = command >= 0 && size_t(command) < definitions.size()
                                     ? &definitions[size_t(command)]
                                     : nullptr;
  Evaluator& ev = evaluator_;
  // The records are decoded in place (the loader checked that they lie inside the image): this
  // is the hot path of every instruction.
  const uint8_t* record = f.image.data() + f.first_argument[i];
  const uint8_t* expressions = f.image.data() + f.expression_offset;
  count_ = n;
  for (int p = 0; p < n; ++p, record += kArgumentRecordSize) {
    ArgumentSlot& s = slots_[size_t(p)];
    const uint8_t parameter = record[0];
    const uint16_t type_word = load_le16(record + 2);
    s.parameter = parameter;
    s.type = uint8_t(type_word & 0xff);
    s.operator_byte = uint8_t(type_word >> 8);  // byte 1 repeats it; the type word is read
    s.length = load_le32(record + 4);
    s.offset = load_le32(record + 8);
    s.value = 0;
    s.text_length = 0;
    s.reference.id = -1;
    // Resolved jumps and instruction indexes carry no expression.
    const bool inside = s.offset <= f.expression_size && s.length <= f.expression_size - s.offset;
    const std::span<const uint8_t> code =
        inside ? std::span<const uint8_t>(expressions + s.offset, s.length)
               : std::span<const uint8_t>();
    s.expression = {code, s.type};
    // The compiler keeps parameter indexes below 100; a damaged record's index is not recorded.
    if (parameter < kParameterIndexes) positions_[parameter] = uint8_t(p + 1);
    if (parameter < 64 && (deferred >> parameter) & 1) continue;
    // A parameter the definition does not list has no kind to read it by: it is kept raw.
    const ParameterDefinition* param =
        def && parameter < def->parameters.size() ? &def->parameters[parameter] : nullptr;
    if (!param) continue;
    switch (param->kind) {
      case ParameterKind::numeric:
        ev.record_references_into(&s.reference);
        s.value = ev.evaluate_integer(code, s.type);
        ev.record_references_into(nullptr);
        break;
      case ParameterKind::text:
        if (!s.text) s.text = std::make_unique<char[]>(kArgumentTextSize);
        s.text[0] = 0;
        ev.record_references_into(&s.reference);
        s.text_length = ev.evaluate_text(code, text_as_type3 ? 3 : s.type, s.text.get());
        ev.record_references_into(nullptr);
        break;
      case ParameterKind::raw:
        continue;
    }
    // The evaluator has reported the failure; the handler must not act on what it left.
    if (ev.failed()) return -1;
    if (param->kind == ParameterKind::numeric && param->range_class != 0 &&
        check_range(command, parameter, param->range_class, s.value) != 0)
      return -1;
  }
  return 0;
}

Dispatcher::RecordedArgument Dispatcher::recorded_argument(int k) const {
  RecordedArgument a;
  if (!file_) return a;
  const ScriptFile& f = *file_;
  const uint32_t i = uint32_t(instruction_);
  const int n = f.argument_counts[i];
  const uint8_t* record = f.image.data() + f.first_argument[i];
  // As in the reader, the last record that gives the parameter counts.
  for (int p = 0; p < n; ++p, record += kArgumentRecordSize) {
    if (record[0] != k) continue;
    const uint16_t type_word = load_le16(record + 2);
    const uint32_t length = load_le32(record + 4);
    const uint32_t offset = load_le32(record + 8);
    const bool inside = offset <= f.expression_size && length <= f.expression_size - offset;
    a.expression.code =
        inside ? std::span<const uint8_t>(f.image.data() + f.expression_offset + offset, length)
               : std::span<const uint8_t>();
    a.expression.type = type_word & 0xff;
    a.operator_byte = uint8_t(type_word >> 8);
  }
  return a;
}

int Dispatcher::check_range(int command, int parameter, uint8_t range_class, int64_t v) {
  const CommandDefinition* def = script_.commands.definition(command);
  const std::string& command_name = def->name;
  const std::string& parameter_name = def->parameters[size_t(parameter)].name;
  auto fail = [&](int number, std::initializer_list<FormatArg> extra) {
    std::array<FormatArg, 6> args{
        FormatArg(command_name), FormatArg(parameter_name), low_half(v), high_half(v), 0, 0};
    size_t count = 4;
    for (const FormatArg& x : extra) args[count++] = x;
    errors_.report_error_at(number, true, std::span<const FormatArg>(args.data(), count));
    return -1;
  };
  switch (range_class) {
    case 0:
      return 0;
    case 1:
      return v >= 0 ? 0 : fail(kErrorBelowMinimum, {0});
    case 2:
      return v >= 1 ? 0 : fail(kErrorBelowMinimum, {1});
    case 24:
      return inside_low32(v, -1, 0xffffff) ? 0 : fail(kErrorNotColourOrNone, {});
    case 25:
      return inside_low32(v, 0, 0xffffff) ? 0 : fail(kErrorNotColour, {});
    case 26:
    case 27: {
      const GameWindowState w = game_window ? game_window() : GameWindowState{};
      const int64_t maximum = (range_class == 26 ? w.width : w.height) - 1;
      return inside_low32(v, 0, maximum) ? 0 : fail(kErrorOutsideRange, {0, maximum});
    }
    case 28:
      if (v < 0) return fail(kErrorNegative, {});
      return v <= 3 ? 0 : fail(kErrorAboveThree, {3});
    default: {
      if (range_class < 3 || range_class > 23) return 0;
      const RangeBounds b = kFixedRangeBounds[range_class - kFirstFixedRangeClass];
      return inside_low32(v, b.minimum, b.maximum)
                 ? 0
                 : fail(kErrorOutsideRange, {b.minimum, b.maximum});
    }
  }
}

}  // namespace kestro

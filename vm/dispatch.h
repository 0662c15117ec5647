#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/errors.h"
#include "vm/command_table.h"
#include "vm/evaluator.h"
#include "vm/variable_commands.h"

namespace kestro {

namespace platform {
class Platform;
}
class ScriptData;
struct ScriptFile;

inline constexpr int kParameterIndexes = 100;
inline constexpr size_t kArgumentTextSize = 4096;

// Errors of the argument reader's range classes.
inline constexpr int kErrorOutsideRange = 101000;     // command, parameter, low, high, min, max
inline constexpr int kErrorBelowMinimum = 101010;     // command, parameter, low, high, min
inline constexpr int kErrorNotColourOrNone = 101020;  // command, parameter, low, high
inline constexpr int kErrorNotColour = 101030;        // command, parameter, low, high
inline constexpr int kErrorAboveThree = 101210;       // command, parameter, low, high, 3
inline constexpr int kErrorNegative = 101220;         // command, parameter, low, high
inline constexpr int kErrorNoHandler = 900050;
inline constexpr int kErrorNoInstruction = 901100;  // file name, instruction index

// A 64-bit argument value as the range errors print it: its low and high 32-bit halves.
inline int32_t low_half(int64_t v) {
  return int32_t(uint32_t(uint64_t(v)));
}
inline int32_t high_half(int64_t v) {
  return int32_t(uint32_t(uint64_t(v) >> 32));
}

// What the scheduler keeps per task and the dispatcher needs: the script file and the index of
// the next instruction.
struct CurrentTask {
  int32_t file = 0;
  int32_t instruction = 0;
};

// One argument of the current instruction, as the reader left it.
struct ArgumentSlot {
  uint8_t parameter = 0;
  uint8_t type = 0;           // expression type 1..4
  uint8_t operator_byte = 0;  // relative form: 0 replace, 1 add, 2 subtract, 3 multiply, 4 divide
  uint32_t length = 0;
  uint32_t offset = 0;
  int64_t value = 0;
  std::unique_ptr<char[]> text;  // kArgumentTextSize bytes, made the first time it is needed
  size_t text_length = 0;
  ArgumentExpression expression;  // the expression bytes (empty: none) and their type
  const uint8_t* raw() const { return expression.code.empty() ? nullptr : expression.code.data(); }
  std::string_view text_view() const {
    return text ? std::string_view(text.get(), text_length) : std::string_view();
  }
  VariableReference reference;
};

// The game window as the dispatcher sees it: scripts pause while it is inactive, and two range
// classes check positions against its client size.
struct GameWindowState {
  bool active = true;
  int width = 0;
  int height = 0;
};

// Instruction dispatch and the argument workspace of one engine. Handlers reach it through their
// context; the workspace holds the arguments of the last read until the next one.
class Dispatcher {
 public:
  Dispatcher(ScriptData& script, Evaluator& evaluator, ErrorReporter& errors,
             platform::Platform& platform, std::atomic<uint8_t>& stop);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Hooks the entry handler and the error location into the script data and the reporter, and
  // makes `context` what every handler is given. Call before the command table and script files
  // are loaded; the program binds its handlers through the script data's binder.
  void install(CommandContext& context);

  ErrorReporter& errors() { return errors_; }
  ScriptData& script() { return script_; }

  // Runs the instruction at the task's index and advances the index; returns the handler's
  // result (0 continue, non-zero: the task's turn ends).
  int dispatch_one(CurrentTask& task);

  // The argument reader of command `command` over the current instruction: 0, or non-zero after
  // an error report. Parameters whose bit is set in `deferred` are not evaluated: the handler
  // evaluates their expression itself (declaration targets, assignment targets).
  int read_arguments(int command, uint64_t deferred = 0) { return read(command, false, deferred); }
  int read_arguments_as_text(int command, uint64_t deferred = 0) {
    return read(command, true, deferred);
  }

  // Parameter k of the current instruction straight from its records, for a handler that
  // evaluates all its arguments itself and so needs no reading: the workspace is left as the
  // last read made it. An absent parameter has an empty expression and operator 0.
  struct RecordedArgument {
    ArgumentExpression expression;
    uint8_t operator_byte = 0;
  };
  RecordedArgument recorded_argument(int k) const;

  // Position (1-based) of the argument that gives parameter k, 0 when absent.
  int argument_given(int k) const {
    return k >= 0 && k < kParameterIndexes ? positions_[size_t(k)] : 0;
  }
  const ArgumentSlot& argument(int position) const { return slots_[size_t(position - 1)]; }
  int argument_count() const { return count_; }
  // Parameter k's value, or null when the instruction does not give it.
  const int64_t* number(int k) const {
    const int p = argument_given(k);
    return p ? &slots_[size_t(p - 1)].value : nullptr;
  }
  int64_t number_or(int k, int64_t fallback) const {
    const int64_t* v = number(k);
    return v ? *v : fallback;
  }
  // Parameter k's text, or nothing when the instruction does not give it.
  std::optional<std::string_view> text(int k) const {
    const int p = argument_given(k);
    if (!p) return std::nullopt;
    return slots_[size_t(p - 1)].text_view();
  }
  // The compiled expression of parameter k (empty when absent).
  const ArgumentExpression& expression(int k) const {
    const int p = argument_given(k);
    return p ? slots_[size_t(p - 1)].expression : absent_;
  }

  // Where the game window's state comes from (the program's windows; tests set their own).
  std::function<GameWindowState()> game_window;
  // Scripts keep running while the game window is inactive (the engine-options command sets it).
  bool run_in_background = false;
  // The language of the notes that the dispatcher adds to its reports.
  MessageLanguage message_language = MessageLanguage::english;

  // The pause state of the game window (window 0) and the keep-running-in-background setting.
  void update_pause_state();
  // Waits while the game is paused, taking window messages: 0 to run the instruction, 1 when
  // the run must end instead.
  int wait_while_paused();
  bool paused() const { return paused_; }
  // The scripts' own pause (the system command): the time from pause to resume is left out of
  // the run clock and of the timers as an activity pause's is, but the frames go on (a paused
  // script must still be able to resume).
  void pause_run();
  void resume_run();
  bool run_paused() const { return (pause_sources_ & kScriptPause) != 0; }
  // Total time spent paused, for the script timers that must not count it.
  uint64_t paused_time_ms() const { return paused_total_ms_; }
  // Called while paused, between sleeps: takes waiting window messages; false once the main loop
  // must end. The program sets it to its message pump.
  std::function<bool()> pump_while_paused;

  // Command option bytes, 1 for every command at start-up (command 14 changes them).
  std::array<uint8_t, kCommandSlots> command_options;

  // The handler of the current instruction, for the entry handler that runs it after a pause.
  CommandHandler current_command_handler() const;

  CurrentTask* current_task() const { return task_; }
  int32_t current_instruction() const { return instruction_; }
  const ScriptFile* current_file() const { return file_; }
  // The script file and line of the executing instruction (what the reporter's reports point
  // at), or nullopt when no instruction runs.
  std::optional<ErrorLocation> current_location() const;

 private:
  int read(int command, bool text_as_type3, uint64_t deferred);
  int no_instruction(const CurrentTask& task);
  int check_range(int command, int parameter, uint8_t range_class, int64_t value);
  int select() const;

  ScriptData& script_;
  Evaluator& evaluator_;
  ErrorReporter& errors_;
  platform::Platform& platform_;
  std::atomic<uint8_t>& stop_;
  CommandContext* context_ = nullptr;
  std::array<uint8_t, kParameterIndexes> positions_{};
  std::array<ArgumentSlot, 256> slots_;  // an instruction carries at most 255 arguments
  int count_ = 0;
  ArgumentExpression absent_{};

  // The file number and the instruction index are kept apart: side by side, the compiler copies
  // them from the task with one 8-byte load, which stalls on the 4-byte store of the index
  // that the previous instruction's handler has just made.
  int32_t file_number_ = -1;
  CurrentTask* task_ = nullptr;
  const ScriptFile* file_ = nullptr;  // valid while its instruction runs
  int32_t instruction_ = 0;

  // The pauses that count in the paused time: their time is counted once while either runs.
  static constexpr uint8_t kActivityPause = 1, kScriptPause = 2;
  void begin_pause(uint8_t source);
  void end_pause(uint8_t source);
  bool paused_ = false;
  uint8_t pause_sources_ = 0;
  uint32_t pause_started_ = 0;
  uint64_t paused_total_ms_ = 0;
};

// The common handler of array 0: waits while the game is paused, then runs the command handler.
int entry_handler(CommandContext& context);

}  // namespace kestro

// The system variables (ids 0..999): clock and timers, counters, call-frame parameters and
// results, task parameters, paths, the message buffer, input and window state.
#include "commands/system_values.h"

#include <algorithm>
#include <cstring>
#include <numbers>

#include "base/errors.h"
#include "base/sjis.h"
#include "graphics/layer_tree.h"
#include "platform/platform.h"
#include "presentation/input.h"
#include "presentation/windows.h"
#include "vm/dispatch.h"
#include "vm/message_buffer.h"
#include "vm/script_data.h"
#include "vm/script_timers.h"
#include "vm/tasks.h"
#include "vm/variable_commands.h"

namespace kestro {

namespace {

// Ids by what they hold. The indirect ids 50..52 and 70 are resolved by the evaluator.
enum : int32_t {
  kLocalTime = 0,
  kClock = 1,
  kOsCode = 2,
  kDirectXVersion = 3,
  kSoundOption = 4,
  kMemoryTotal = 5,
  kMemoryLoad = 6,
  kMemoryAvailable = 7,
  kNoTemporaryFiles = 9,
  kPi = 10,
  kDebugMode = 11,
  kCommandLineArgument = 12,
  kCommandLineCount = 13,
  kFileListEntry = 14,
  kFileListCount = 15,
  kLoopCounter = 48,
  kFixed999 = 49,
  kIntegerParameter = 53,
  kRealParameter = 54,
  kTextParameter = 55,
  kAnyParameterGiven = 56,
  // This run follows the type order of CallValues (0 integer, 1 real, 2 text), because the reads
  // pass id minus this base as the type: 59 - 57 = 2 asks about a text. Ids 64..66 work alike.
  kIntegerParameterGiven = 57,  // 58 real, 59 text
  kIntegerResult = 60,
  kRealResult = 61,
  kTextResult = 62,
  kAnyResultGiven = 63,
  kIntegerResultGiven = 64,  // 65 real, 66 text
  kIntegerTaskParameter = 67,
  kRealTaskParameter = 68,
  kTextTaskParameter = 69,
  kExecutableFolder = 103,
  kCompilerLinkFolder = 104,
  kSaveFolder = 105,
  kUserDataFolder = 106,
  kDocumentsFolder = 107,
  kFixed555 = 108,
  kFrameCounter = 109,
  kPassCounter = 110,
  kTimer1 = 111,
  kSaveLocation = 112,
  kGpuRenderer = 113,
  kDesktopBits = 114,
  kDesktopWidth = 115,
  kDesktopHeight = 116,
  kMaximizeRequest = 117,
  kMinimizeRequest = 118,
  kCloseRequest = 119,
  kCaptionDoubleClick = 120,
  kScriptOption = 121,
  kMessageText = 122,
  kMessageClasses = 123,
  kPublishedValue = 124,
  kTaskName = 125,
  kTaskCount = 126,
  kCharacter = 127,
  kLayerDirectory = 128,
  kSoundDirectory = 129,
  kTaskDirectory = 130,
  kMenuDirectory = 131,
  kMenuCommand = 132,
  kMouseX = 133,  // 133..137: window 0, 0, 1, 2, 3
  kMouseY = 138,  // 138..142
  kAlwaysZero = 143,
  kKeyCounter = 144,
  kLastKey = 145,
  kMouseButton = 146,
  kSlotCounter = 147,      // 147..275: counter of key K[id - 147]
  kJoystickCounter = 276,  // 276..279: up, down, left, right
  kJoystickButtonCounter = 280,
  kSlotPresses = 281,      // 281..408 (409 writes K[128])
  kJoystickPresses = 410,  // 410..413
  kJoystickButtonPresses = 414,
  kSlotKey = 415,      // 415..542: K[id - 415]
  kJoystickKey = 543,  // 543..546
  kJoystickButtonKey = 547,
};

// Both runs reach slot 128, so key_slots needs 129 entries; the key-number run at 415 stops one
// short, because 543 already belongs to the joystick.
constexpr int kSlotKeys = 129;  // 147..275 and 281..409
constexpr int kJoystickButtons = 32;
constexpr int kJoystickButtonOffset = 4;  // buttons follow the four directions
constexpr size_t kDirectorySize = 255;    // the directories are 256-byte texts

// The key of joystick direction d (0..3) of joystick e; -1 when e names no joystick.
int joystick_direction_key(int64_t e, int d) {
  if (e < 0 || e >= kMaxJoysticks) return -1;
  return kJoystickBase + kJoystickStride * int(e) + d;
}

// The key of the joystick button named by e = 32 j + b; -1 when j names no joystick.
int joystick_button_key(int64_t e) {
  // Element 35 is joystick 1, button 3: 35 / 32 = 1 and 35 % 32 = 3, giving kJoystickBase +
  // kJoystickStride + 4 + 3. Negative elements are refused first, since the division would round
  // -1 to joystick 0.
  if (e < 0 || e / kJoystickButtons >= kMaxJoysticks) return -1;
  return kJoystickBase + kJoystickStride * int(e / kJoystickButtons) + kJoystickButtonOffset +
         int(e % kJoystickButtons);
}

int64_t time_field(const platform::LocalTime& t, int64_t field) {
  switch (field) {
    case 0:
      return t.year;
    case 1:
      return t.month;
    case 2:
      return t.day;
    case 3:
      return t.day_of_week;
    case 4:
      return t.hour;
    case 5:
      return t.minute;
    case 6:
      return t.second;
    case 7:
      return t.millisecond;
    default:
      return 0;
  }
}

// Parameters and results are numbered from 1; type 0 integer, 1 real, 2 text.
bool given(const CallValues& v, int type, int64_t e) {
  const size_t t = size_t(type);
  // Element 0 asks whether at least one value of this type was passed. Otherwise the element must
  // lie within the count and be marked present, so a value skipped in the middle of the list
  // counts as not given.
  if (e == 0) {
    for (int i = 1; i <= v.counts[t]; ++i)
      if (v.present[t][size_t(i)]) return true;
    return false;
  }
  return e >= 1 && e <= v.counts[t] && v.present[t][size_t(e)] != 0;
}

bool any_given(const CallValues& v, int64_t e) {
  return given(v, 0, e) || given(v, 1, e) || given(v, 2, e);
}

// Checks the range alone, unlike given: an element that was counted but skipped passes, and its
// read returns what the frame holds there. Element 0 is refused, as numbering starts at 1.
bool counted(const CallValues& v, int type, int64_t e) {
  return e >= 1 && e <= v.counts[size_t(type)];
}

// The buffer must have room for kMaxTextLength + 1 bytes, since the terminator is written after
// the text even when it was cut. The returned length leaves the terminator out.
size_t put(std::string_view text, char* buffer) {
  const size_t n = std::min(text.size(), kMaxTextLength);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return n;
}

}  // namespace

// The frame of the level now running: depth 0 is the task's own frame, a deeper one that of the
// innermost call. Without a current task there is none, so callers test for null and read 0 or an
// empty text.
CallFrame* SystemValues::call_frame() {
  TaskRecord* t = c_.tasks.current();
  return t ? &t->call(t->call_depth) : nullptr;
}

// Shared by reads and writes so both address the same key. The id decides how the key is named:
// directly by element, through a slot of key_slots (the element is then ignored), or by joystick
// and direction or button. Callers must test for -1 before indexing the key table.
int SystemValues::key_of(int32_t id, int64_t e) const {
  const auto& slots = c_.script.commands.key_slots;
  if (id == kKeyCounter) return e >= 1 && e < kKeyCount ? int(e) : -1;
  if (id >= kSlotCounter && id < kSlotCounter + kSlotKeys) return slots[size_t(id - kSlotCounter)];
  if (id >= kJoystickCounter && id < kJoystickCounter + 4)
    return joystick_direction_key(e, id - kJoystickCounter);
  if (id == kJoystickButtonCounter) return joystick_button_key(e);
  if (id >= kSlotPresses && id < kSlotPresses + kSlotKeys) return slots[size_t(id - kSlotPresses)];
  if (id >= kJoystickPresses && id < kJoystickPresses + 4)
    return joystick_direction_key(e, id - kJoystickPresses);
  if (id == kJoystickButtonPresses) return joystick_button_key(e);
  return -1;
}

// The key, slot, joystick and mouse ids form runs and are handled by arithmetic first; single ids
// go through the switch. assign_integer also calls this for the old value, so a change to a read
// changes what an add or subtract starts from.
int64_t SystemValues::system_integer(int32_t id, int64_t e) {
  if (id == kKeyCounter || (id >= kSlotCounter && id <= kJoystickButtonPresses)) {
    // Id 409 reads 0; only its write reaches a key (K[128]).
    if (id == kSlotPresses + kSlotKeys - 1) return 0;
    const int key = key_of(id, e);
    if (key < 0) return 0;
    const KeyEntry& k = c_.input.keys[size_t(key)];
    return id < kSlotPresses ? k.counter : k.presses;
  }
  if (id >= kSlotKey && id < kSlotKey + kSlotKeys - 1)
    return c_.script.commands.key_slots[size_t(id - kSlotKey)];
  if (id >= kJoystickKey && id < kJoystickKey + 4)
    return joystick_direction_key(e, id - kJoystickKey);
  if (id == kJoystickButtonKey) return joystick_button_key(e);
  // Ids 133 and 134 both give window 0, which is why one more is taken off and negatives are
  // raised to 0: 133 gives max(0, -1) = 0, 134 gives 0 and 137 gives 3.
  if (id >= kMouseX && id < kMouseX + 5)
    return c_.windows.records[size_t(std::max(0, id - kMouseX - 1))].mouse_x;
  if (id >= kMouseY && id < kMouseY + 5)
    return c_.windows.records[size_t(std::max(0, id - kMouseY - 1))].mouse_y;

  const WindowEventValues& ev = c_.windows.events;
  switch (id) {
    case kLocalTime:
      // Elements 0..7 read the time as it is now, 8..15 the same fields as they were at start-up:
      // element 12 is field 4, the start hour. The time is sampled anew on each read, so fields
      // read one by one can straddle a second or a midnight.
      if (e >= 8 && e <= 15) return time_field(c_.facts.start_time, e - 8);
      return e >= 0 && e < 8 ? time_field(platform::local_time(), e) : 0;
    case kClock:
      if (e == 0) return c_.platform.now_ms();
      return c_.timers.read(int(e), c_.platform.now_ms(), c_.dispatch.paused_time_ms());
    case kTimer1:
      return c_.timers.read(1, c_.platform.now_ms(), c_.dispatch.paused_time_ms());
    case kOsCode:
      return c_.desktop.os_code;
    case kDirectXVersion:
      return c_.facts.directx_version;
    case kSoundOption:
      return c_.facts.sound_option >= 1 ? 1 : 0;
    case kMemoryTotal:
      return int64_t(platform::memory_status().total_bytes);
    case kMemoryLoad:
      return platform::memory_status().load_percent;
    case kMemoryAvailable:
      return int64_t(platform::memory_status().available_bytes);
    case kNoTemporaryFiles:
      return c_.state.no_temporary_files ? 1 : 0;
    case kDebugMode:
      return c_.state.debug_mode;
    case kCommandLineCount:
      return c_.facts.command_line_count;
    case kFileListCount:
      return int64_t(c_.input.dropped_files().size());
    case kLoopCounter: {
      const TaskRecord* t = c_.tasks.current();
      // The counter of the innermost open loop, which sits one below loop_depth in the array. Both
      // an empty stack and a null entry read 0.
      return t && t->loop_depth > 0 && t->loops[size_t(t->loop_depth - 1)]
                 ? t->loops[size_t(t->loop_depth - 1)]->counter
                 : 0;
    }
    case kFixed999:
      return 999;
    case kIntegerParameter: {
      const CallFrame* f = call_frame();
      return f && counted(f->parameters, 0, e) ? f->parameters.integers[size_t(e)] : 0;
    }
    case kAnyParameterGiven: {
      const CallFrame* f = call_frame();
      return f && any_given(f->parameters, e) ? 1 : 0;
    }
    case kIntegerParameterGiven:
    case kIntegerParameterGiven + 1:
    case kIntegerParameterGiven + 2: {
      const CallFrame* f = call_frame();
      return f && given(f->parameters, id - kIntegerParameterGiven, e) ? 1 : 0;
    }
    case kIntegerResult: {
      const CallFrame* f = call_frame();
      return f && counted(f->results, 0, e) ? f->results.integers[size_t(e)] : 0;
    }
    case kAnyResultGiven: {
      const CallFrame* f = call_frame();
      return f && any_given(f->results, e) ? 1 : 0;
    }
    case kIntegerResultGiven:
    case kIntegerResultGiven + 1:
    case kIntegerResultGiven + 2: {
      const CallFrame* f = call_frame();
      return f && given(f->results, id - kIntegerResultGiven, e) ? 1 : 0;
    }
    case kIntegerTaskParameter: {
      const TaskRecord* t = c_.tasks.current();
      return t && e >= 0 && size_t(e) < t->integer_parameters.size()
                 ? t->integer_parameters[size_t(e)]
                 : 0;
    }
    case kFixed555:
      return 555;
    case kFrameCounter:
      return int64_t(c_.state.frame_counter);
    case kPassCounter:
      return int64_t(c_.state.pass_counter);
    case kSaveLocation:
      return c_.facts.save_location;
    case kGpuRenderer:
      return c_.facts.gpu_renderer ? 1 : 0;
    case kDesktopBits:
      return c_.desktop.bits_per_pixel;
    case kDesktopWidth:
      return c_.desktop.width;
    case kDesktopHeight:
      return c_.desktop.height;
    case kMaximizeRequest:
      return ev.maximize_request;
    case kMinimizeRequest:
      return ev.minimize_request;
    case kCloseRequest:
      return ev.close_request;
    case kCaptionDoubleClick:
      return ev.caption_double_click;
    case kScriptOption:
      return c_.facts.script_option;
    case kPublishedValue:
      return c_.script.published_value;
    case kTaskCount:
      return c_.tasks.root()->child_count;
    case kMenuCommand:
      // Packs two 32-bit values into one: the companion in the upper half, the command in the
      // lower. Companion 2 and command 5 give 2 x 4294967296 + 5 = 8589934597. The uint32_t casts
      // stop a negative command from spreading its sign bits over the companion.
      return int64_t((uint64_t(uint32_t(ev.menu_companion)) << 32) | uint32_t(ev.menu_command));
    case kLastKey:
      return ev.last_key;
    case kMouseButton:
      return ev.mouse_button;
    default:
      return 0;  // kAlwaysZero among them
  }
}

// The evaluator picks the reader by type, so an id that holds an integer or a text ends in the
// default and reads 0.0 here; nothing is converted between the readers.
double SystemValues::system_real(int32_t id, int64_t e) {
  switch (id) {
    case kPi:
      return std::numbers::pi;
    case kRealParameter: {
      const CallFrame* f = call_frame();
      return f && counted(f->parameters, 1, e) ? f->parameters.reals[size_t(e)] : 0.0;
    }
    case kRealResult: {
      const CallFrame* f = call_frame();
      return f && counted(f->results, 1, e) ? f->results.reals[size_t(e)] : 0.0;
    }
    case kRealTaskParameter: {
      const TaskRecord* t = c_.tasks.current();
      return t && e >= 0 && size_t(e) < t->real_parameters.size() ? t->real_parameters[size_t(e)]
                                                                  : 0.0;
    }
    default:
      return 0.0;
  }
}

// Gives the text at full length; system_text and text cut it to kMaxTextLength, while an append in
// assign_text starts from the uncut one. Unknown ids give an empty text.
std::string SystemValues::text_value(int32_t id, int64_t e) {
  switch (id) {
    case kCommandLineArgument:
      return e >= 0 && size_t(e) < c_.command_line.size() ? c_.command_line[size_t(e)]
                                                          : std::string();
    case kFileListEntry: {
      const std::vector<std::string> list = c_.input.dropped_files();
      if (e < 0 || uint64_t(e) >= list.size()) {
        // A bad file index is reported, whereas a bad command-line, parameter or result element
        // just reads as empty. The empty text is still returned so the caller has a value.
        c_.errors.report_error_at(kErrorFileListIndex, true);
        return {};
      }
      return list[size_t(e)];
    }
    case kTextParameter: {
      const CallFrame* f = call_frame();
      return f && counted(f->parameters, 2, e) ? f->parameters.texts[size_t(e)] : std::string();
    }
    case kTextResult: {
      const CallFrame* f = call_frame();
      return f && counted(f->results, 2, e) ? f->results.texts[size_t(e)] : std::string();
    }
    case kTextTaskParameter: {
      const TaskRecord* t = c_.tasks.current();
      return t && e >= 0 && size_t(e) < t->text_parameters.size() ? t->text_parameters[size_t(e)]
                                                                  : std::string();
    }
    case kExecutableFolder:
      return c_.facts.executable_dir;
    case kCompilerLinkFolder:
      return c_.facts.compiler_link_dir;
    case kSaveFolder:
      return c_.facts.save_dir;
    case kUserDataFolder:
      return c_.facts.user_data_dir;
    case kDocumentsFolder:
      return c_.facts.documents_dir;
    case kMessageText:
      return std::string(c_.message.text());
    case kMessageClasses:
      return std::string(c_.message.classes());
    case kTaskName: {
      const TaskNode* n = c_.tasks.current_node();
      return n ? n->name : std::string();
    }
    case kCharacter:
      // The character code as the variable information command gives it: lead byte x 256 +
      // trail byte for a two-byte character.
      if (e >= 1 && e <= 0xFF) return std::string(1, char(e));
      // Code 33440 is 0x82A0 and gives the bytes 0x82 and 0xA0. Codes 1..255 gave one byte above;
      // 0, negative codes and codes over 0xFFFF fall through to the empty text.
      if (e > 0xFF && e <= 0xFFFF) return std::string{char(e >> 8), char(e & 0xFF)};
      return {};
    case kLayerDirectory:
      return c_.layers.current_directory;
    case kSoundDirectory:
      return "S0";
    case kTaskDirectory:
      return {};
    case kMenuDirectory:
      return menu_directory_;
    default:
      return {};
  }
}

size_t SystemValues::system_text(int32_t id, int64_t e, char* buffer) {
  return put(text_value(id, e), buffer);
}

// Cuts at the same byte length as system_text, so a command that reads through here sees the same
// text as the evaluator does.
std::string SystemValues::text(int32_t id, int64_t e) {
  std::string t = text_value(id, e);
  if (t.size() > kMaxTextLength) t.resize(kMaxTextLength);
  return t;
}

int SystemValues::read_only() {
  c_.errors.report_error_at(kErrorSystemValueReadOnly, true);
  return -1;
}

// Keys and call parameters are changed in place and return early. Other ids are read, combined
// with the operator and written back through the switch, where an id without a case ends in the
// read-only error.
int SystemValues::assign_integer(int32_t id, int64_t e, uint8_t op, int64_t value) {
  WindowEventValues& ev = c_.windows.events;
  const bool counter = id == kKeyCounter || (id >= kSlotCounter && id <= kJoystickButtonCounter);
  const bool presses = id >= kSlotPresses && id <= kJoystickButtonPresses;
  if (counter || presses) {
    const int key = key_of(id, e);
    if (key < 0) return 0;  // an element that names no key: nothing to write
    KeyEntry& k = c_.input.keys[size_t(key)];
    if (presses) {
      apply_integer_operator(k.presses, op, value);
      return 0;
    }
    // The key-state rule: a counter keeps its sign, so a script can reset how long a key has
    // been held or released but cannot make a key that is up look held.
    int64_t x = k.counter;
    apply_integer_operator(x, op, value);
    const bool down = k.state == 2;
    // State 2 means down. A down key's counter must stay above 0 and an up key's below 0; a result
    // on the wrong side becomes 0. Held at 12, subtracting 20 gives -8 and stores 0; released at
    // -5, assigning 3 also stores 0.
    k.counter = (down ? x > 0 : x < 0) ? x : 0;
    return 0;
  }
  if (id == kIntegerParameter) {
    CallFrame* f = call_frame();
    // The bound is the storage size, not the number of values passed. Counts and present marks
    // stay as they were, so ids 56 and 57 answer the same after the write.
    if (f && e >= 1 && size_t(e) < f->parameters.integers.size())
      apply_integer_operator(f->parameters.integers[size_t(e)], op, value);
    return 0;
  }
  int64_t x = system_integer(id, e);
  apply_integer_operator(x, op, value);
  switch (id) {
    case kFileListCount: {
      std::vector<std::string> list = c_.input.dropped_files();
      // Lowering the count drops files from the end; raising it appends empty names. The clamp
      // comes before the cast to size_t, which would turn -1 into an enormous size.
      list.resize(size_t(std::clamp<int64_t>(x, 0, int64_t(kMaxDroppedFiles))));
      c_.input.set_dropped_files(std::move(list));
      return 0;
    }
    case kMaximizeRequest:
      ev.maximize_request = uint8_t(x);  // the window event values are written as bytes
      return 0;
    case kMinimizeRequest:
      ev.minimize_request = uint8_t(x);
      return 0;
    case kCloseRequest:
      ev.close_request = uint8_t(x);
      return 0;
    case kCaptionDoubleClick:
      ev.caption_double_click = uint8_t(x);
      return 0;
    case kMenuCommand:
      // Splits the value the way the read joins it, so adding 1 to the variable changes the
      // command and reaches the companion only on a carry out of the low 32 bits.
      ev.menu_command = int32_t(uint32_t(uint64_t(x)));
      ev.menu_companion = int32_t(uint32_t(uint64_t(x) >> 32));
      return 0;
    case kLastKey:
      ev.last_key = int32_t(x);
      return 0;
    case kMouseButton:
      ev.mouse_button = int32_t(x);
      return 0;
    default:
      return read_only();
  }
}

int SystemValues::assign_real(int32_t id, int64_t e, uint8_t op, double value) {
  if (id != kRealParameter) return read_only();
  CallFrame* f = call_frame();
  if (f && e >= 1 && size_t(e) < f->parameters.reals.size())
    apply_real_operator(f->parameters.reals[size_t(e)], op, value);
  return 0;
}

int SystemValues::assign_text(int32_t id, int64_t e, uint8_t op, std::string_view value) {
  if (id != kMessageText && id != kMessageClasses && id != kLayerDirectory && id != kMenuDirectory)
    return read_only();
  // Texts take replace and append, as a script's own text variables do.
  if (op != uint8_t(AssignOperator::replace) && op != uint8_t(AssignOperator::add)) {
    c_.errors.report_error_at(101140, true);
    return -1;
  }
  std::string text;
  // Replace starts from an empty string and append from the current text. The result is built in
  // this copy, so value has been read in full before the old text is touched, even when it views
  // that text.
  if (op == uint8_t(AssignOperator::add)) text = text_value(id, e);
  text.append(value);
  switch (id) {
    case kMessageText:
      c_.message.assign_text(text);
      return 0;
    case kMessageClasses:
      c_.message.assign_classes(text);
      return 0;
    case kLayerDirectory:
      if (text.size() > kDirectorySize) text.resize(kDirectorySize);
      c_.layers.current_directory = std::move(text);
      return 0;
    // The check at the top leaves just the menu directory for this branch; a new writable id needs
    // its own case, or it would overwrite the menu directory.
    default:
      if (text.size() > kDirectorySize) text.resize(kDirectorySize);
      menu_directory_ = std::move(text);
      return 0;
  }
}

}  // namespace kestro

#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/run_state.h"
#include "platform/system.h"
#include "vm/system_value_source.h"

namespace kestro {

namespace platform {
class Platform;
}
namespace graphics {
class LayerTree;
}
class Dispatcher;
class ErrorReporter;
class Input;
class MessageBuffer;
class ScriptData;
class ScriptTimers;
class TaskScheduler;
struct CallFrame;
struct Windows;

inline constexpr int kErrorSystemValueReadOnly = 101150;
inline constexpr int kErrorFileListIndex = 107010;

// What start-up learned that scripts read and nothing else keeps. Folders are Shift-JIS with a
// trailing separator.
struct SystemFacts {
  int command_line_count = 0;  // arguments kept, at most nine
  platform::LocalTime start_time;
  uint8_t sound_option = 0;   // ktcfg.kbn offset 48
  uint8_t script_option = 0;  // ktcfg.dat index 10
  int save_location = 0;      // 0..3, from ktsfs.dat
  std::string executable_dir;
  std::string compiler_link_dir;  // the game folder
  std::string save_dir;
  std::string user_data_dir;
  std::string documents_dir;
  // Owned by the GPU renderer, which is not built: no renderer, no DirectX version. Its owner
  // sets them when it exists (ids 3 and 113).
  int directx_version = 0;
  bool gpu_renderer = false;
};

// What the system values read and write: run state, the current task and its call frame, input,
// window events, the message buffer, the current layer directory, the script timers and the
// start-up facts.
struct SystemValueContext {
  Dispatcher& dispatch;
  ErrorReporter& errors;
  ScriptData& script;
  TaskScheduler& tasks;
  RunState& state;
  platform::Platform& platform;
  Input& input;
  Windows& windows;
  MessageBuffer& message;
  graphics::LayerTree& layers;
  ScriptTimers& timers;
  const DesktopFacts& desktop;
  const CommandLineCopy& command_line;
  const SystemFacts& facts;
};

// The engine's system variables (ids 0..999): what the evaluator reads by the slot's type and
// what the assignment command may write, with the key-state rule for key counters and error
// 101150 for every id that is not writable.
class SystemValues final : public SystemValueSource {
 public:
  explicit SystemValues(SystemValueContext context) : c_(context) {}

  int64_t system_integer(int32_t id, int64_t element) override;
  double system_real(int32_t id, int64_t element) override;
  size_t system_text(int32_t id, int64_t element, char* buffer) override;
  int assign_integer(int32_t id, int64_t element, uint8_t op, int64_t value) override;
  int assign_real(int32_t id, int64_t element, uint8_t op, double value) override;
  int assign_text(int32_t id, int64_t element, uint8_t op, std::string_view value) override;

  // The text of a system variable element as a std::string (commands that take a system text
  // variable as their source read it through here).
  std::string text(int32_t id, int64_t element);

  // The menu current directory (id 131). Menus are not built; their owner takes it over.
  const std::string& menu_directory() const { return menu_directory_; }

 private:
  CallFrame* call_frame();
  // The key that a key id and element address (ids 144, 147..280, 281..414), -1 for none.
  int key_of(int32_t id, int64_t element) const;
  std::string text_value(int32_t id, int64_t element);
  int read_only();

  SystemValueContext c_;
  std::string menu_directory_ = "M0";
};

}  // namespace kestro

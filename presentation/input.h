#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "presentation/windows.h"

namespace kestro {

// One key of the key table. counter > 0: frames held (1 in the frame of the press); < 0: minus
// the frames since release (-1 in the frame of the release); 0 before the first change.
struct KeyEntry {
  uint8_t raw = 0;    // bit 7: down in this frame's sample
  uint8_t state = 0;  // 0 up, 2 down
  int64_t counter = 0;
  int64_t presses = 0;
};

inline constexpr int kKeyCount = 1024;
inline constexpr int kJoystickBase = 384;
inline constexpr int kJoystickStride = 36;
inline constexpr int kMaxJoysticks = 16;
inline constexpr size_t kMaxDroppedFiles = 65536;

// Keys and buttons, polled once per frame into the key table that scripts read.
class Input {
 public:
  std::array<KeyEntry, kKeyCount> keys{};
  bool keyboard_on = true, mouse_on = true, joystick_on = false;
  int joystick_count = 0;
  std::array<platform::JoystickReading, kMaxJoysticks> joystick{};
  std::array<bool, kMaxJoysticks> joystick_connected{};
  uint8_t touch_countdown = 0;

  // Cursor: mode 0 hidden, 1 auto-hide, 2 shown.
  int cursor_mode = 1;
  bool auto_hide = true;
  uint32_t idle_time_ms = 2500;
  bool cursor_shown = true;
  int show_request = 0;  // 0 none, 1 show, 2 hide
  bool idle_timer_running = false;
  uint32_t idle_start = 0;
  bool wake_on_move = true, wake_on_click = true, wake_on_wheel = true;
  bool menu_strip_shown = false;
  std::vector<uint8_t> layer_cursor_pixels;  // the copy behind a cursor made from a layer

  // One step of a key's state machine.
  static void step(KeyEntry& key, bool down);

  // The 117 keyboard keys that are sampled.
  static const std::vector<int>& sampled_keys();

  // Counts the joysticks once (at start-up).
  void count_joysticks(platform::Platform& platform);

  // Before each frame: raw key states and the cursor position in every window's game pixels.
  void sample(platform::Platform& platform, Windows& windows);
  // In the frame's housekeeping step: the key state machines, joysticks and cursor idle time.
  void update(platform::Platform& platform, Windows& windows, uint32_t now);

  // Command 69 (mouse cursor) and command 49 (input switches); null parameters were not given.
  struct CursorParameters {
    const int64_t* mode = nullptr;
    const int64_t* idle_time = nullptr;
    const int64_t* wake_move = nullptr;
    const int64_t* wake_click = nullptr;
    const int64_t* wake_wheel = nullptr;
    const int64_t* x = nullptr;
    const int64_t* y = nullptr;
    const int64_t* shape = nullptr;
  };
  void command_mouse_cursor(platform::Platform& platform, Windows& windows,
                            const CursorParameters& p, uint32_t now);
  void command_input_switches(const int64_t* keyboard, const int64_t* joystick,
                              const int64_t* mouse);

  // The dropped-file list (Shift-JIS names; folders end with a backslash). Replaced by the
  // window procedure and read by scripts, possibly from another thread.
  void set_dropped_files(std::vector<std::string> names);
  std::vector<std::string> dropped_files() const;

  // The cursor's screen position at the last sample.
  int cursor_screen_x() const { return mouse_x_screen_; }
  int cursor_screen_y() const { return mouse_y_screen_; }

 private:
  void cursor_idle(Windows& windows, uint32_t now);
  int active_window_ = -1;
  int mouse_x_screen_ = 0, mouse_y_screen_ = 0;
  mutable std::mutex dropped_lock_;
  std::vector<std::string> dropped_;
};

}  // namespace kestro

#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace kestro {

// Engine-wide run flags and counters. Flags that another thread polls are atomics (the engine
// treated them as plain bytes written by one side and read by the other).
struct RunState {
  std::atomic<uint8_t> stop{0};
  uint8_t restart = 0;
  uint64_t frame_counter = 0;
  uint64_t pass_counter = 0;
  uint64_t rerun_request = 0;
  int64_t resume_id = 0;
  std::atomic<uint8_t> modal_box{0};
  uint8_t previous_skip = 0;
  uint8_t first_frame = 1;
  uint8_t thread_mode = 0;
  uint8_t debug_mode = 0;
  bool no_temporary_files = false;
  bool window_active = true;
  // Windows are composed and presented even while a media-player movie suspends them (the
  // system command's always-draw switch).
  bool always_draw = false;
  // Dragging window 0's caption pauses the run (the system command's switch; off by default).
  // The desktop moves windows itself here and tells only of the new place, so no drag is seen.
  std::atomic<uint8_t> caption_drag_pause{0};
  // Thread mode 1: the main thread is inside the window procedure / the game thread is inside
  // its pacing wait / the game thread's state (0 running, 9 ended).
  std::atomic<bool> in_window_procedure{false};
  std::atomic<bool> in_pacing_wait{false};
  std::atomic<int> game_thread_state{0};
};

// The process arguments: slots 0..n-1 hold argv (at most nine), the rest empty texts.
using CommandLineCopy = std::array<std::string, 9>;

struct EnginePaths {
  std::string executable;         // full path of the runtime
  std::string executable_dir;     // with a trailing '/'
  std::string game_dir;           // with a trailing '/': the folder all game data is relative to
  std::string executable_colons;  // the same with '/' as ':', used as lock and class names
  std::string game_dir_colons;
  std::string user_data_dir;
  std::string documents_dir;
};

struct DesktopFacts {
  int width = 0;
  int height = 0;
  int bits_per_pixel = 32;
  int refresh_hz = 60;  // a reported rate under 60 is stored as -1
  int processor_count = 1;
  uint8_t os_code = 255;
  int pixel_threads = 1;
};

}  // namespace kestro

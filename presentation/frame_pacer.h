#pragma once
#include <atomic>
#include <cstdint>

namespace kestro {
namespace platform {
class Platform;
}

// The frame-rate clock: a 16.16 fixed-point frame period whose fraction carries from frame to
// frame so the average rate is exact, the late and skip rules, and the frames-per-second count.
struct FramePacer {
  uint32_t fps = 60;
  bool skip_allowed = true;
  uint32_t accumulator = 0;  // 16.16 budget accumulator
  uint32_t frame_start = 0;  // ms
  uint32_t count_second = 0;
  uint32_t frames_this_second = 0;
  uint32_t frames_last_second = 0;
  uint32_t last_budget = 0;  // ms, for diagnostics and tests

  static uint32_t period_for(uint32_t fps) { return 65536000u / fps; }

  // Paces one frame; returns true when the next frame should skip composition and presentation.
  // `yield_while` (thread mode 1) is polled after the wait: the frame does not end while the
  // main thread is inside the window procedure.
  bool pace(platform::Platform& platform, const std::atomic<bool>* yield_while = nullptr);

  // Frame-rate command: a new rate (kept when below 1) restarts the count at `now`.
  void set_rate(uint32_t new_fps, uint32_t now);
  void reset(uint32_t now);
};

}  // namespace kestro

#include "presentation/frame_pacer.h"

#include "platform/platform.h"

namespace kestro {

bool FramePacer::pace(platform::Platform& platform, const std::atomic<bool>* yield_while) {
  accumulator = (accumulator & 0xFFFF) + period_for(fps);
  const uint32_t budget = accumulator >> 16;
  last_budget = budget;
  uint32_t now = platform.now_ms();
  const uint32_t elapsed = now - frame_start;
  bool skip = false;
  if (elapsed < budget) {
    platform.sleep_ms(budget - elapsed);
    frame_start += budget;
    now = platform.now_ms();
  } else {
    uint32_t late = elapsed - budget;
    if (late >= 250) late = 0;
    skip = late >= 3 * budget && skip_allowed;
    // The next frame is measured from now + late, as the engine always has; a following frame
    // that finishes before that point sees a wrapped (huge) elapsed time, counts as 0 ms late
    // and starts over from its own end.
    frame_start = now + late;
  }
  if (yield_while)
    while (yield_while->load()) platform.yield();
  if (now / 1000 != count_second) {
    frames_last_second = frames_this_second;
    frames_this_second = 0;
    count_second = now / 1000;
  }
  ++frames_this_second;
  return skip;
}

void FramePacer::set_rate(uint32_t new_fps, uint32_t now) {
  if (new_fps >= 1) fps = new_fps;
  frames_last_second = frames_this_second;
  frames_this_second = 0;
  count_second = now / 1000;
}

void FramePacer::reset(uint32_t now) {
  frame_start = now;
  count_second = now / 1000;
  frames_this_second = 0;
  frames_last_second = 0;
}

}  // namespace kestro

#include "vm/script_timers.h"

namespace kestro {

void ScriptTimers::start(uint32_t now, uint64_t paused_total_ms) {
  base_.fill(now);
  stop_.fill(now);
  running_.fill(true);
  paused_seen_ms_ = paused_total_ms;
}

// A pause can only end while scripts do not run, so the switches now are the ones that were set
// during the pause: adding what is new to the running timers' bases is what resuming would do.
void ScriptTimers::take_pauses(uint64_t paused_total_ms) {
  const uint32_t paused = uint32_t(paused_total_ms - paused_seen_ms_);
  paused_seen_ms_ = paused_total_ms;
  if (paused == 0) return;
  for (int k = 0; k < kCount; ++k)
    if (running_[size_t(k)]) base_[size_t(k)] += paused;
}

int64_t ScriptTimers::read(int timer, uint32_t now, uint64_t paused_total_ms) {
  if (timer < 1 || timer > kCount) return 0;
  take_pauses(paused_total_ms);
  const size_t k = size_t(timer - 1);
  // The clock wraps at 2^32 like the multimedia time; the difference is taken the same way.
  return int64_t(uint32_t((running_[k] ? now : stop_[k]) - base_[k]));
}

void ScriptTimers::set_running(int timer, bool on, uint32_t now, uint64_t paused_total_ms) {
  if (timer < 1 || timer > kCount) return;
  take_pauses(paused_total_ms);
  const size_t k = size_t(timer - 1);
  if (running_[k] == on) return;
  if (on)
    base_[k] += now - stop_[k];
  else
    stop_[k] = now;
  running_[k] = on;
}

}  // namespace kestro

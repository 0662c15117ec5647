#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kestro {

// The four script timers. Each counts milliseconds of the platform clock from its base while its
// running switch is on (all on from start-up) and stands still while it is off: switching it on
// again moves the base by the stopped time. Time the game spent paused because its window was
// inactive is not counted by the timers that were running; it is taken from the dispatcher's
// running total of paused time whenever a timer is read or switched.
class ScriptTimers {
 public:
  static constexpr int kCount = 4;

  // Every base at `now`, every timer running (start-up).
  void start(uint32_t now, uint64_t paused_total_ms);
  // Timer 1..4; 0 for another number.
  int64_t read(int timer, uint32_t now, uint64_t paused_total_ms);
  // Timer 1..4: switching a running timer off records the stop time; switching a stopped one on
  // adds the stopped time to its base. Switching to the state it has changes nothing.
  void set_running(int timer, bool on, uint32_t now, uint64_t paused_total_ms);
  bool running(int timer) const {
    return timer >= 1 && timer <= kCount && running_[size_t(timer - 1)];
  }

 private:
  void take_pauses(uint64_t paused_total_ms);

  std::array<uint32_t, kCount> base_{};
  std::array<uint32_t, kCount> stop_{};
  std::array<bool, kCount> running_{true, true, true, true};
  uint64_t paused_seen_ms_ = 0;
};

}  // namespace kestro

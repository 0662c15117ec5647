#pragma once
#include <functional>

namespace kestro::bench {

// Two pieces of work timed in alternating turns, in processor time of the whole process (work
// on other threads counts), keeping the fastest turn of each. A slower spell of a shared machine
// then falls on both alike, where runs of one and then of the other can each meet a different
// spell (two such runs of one build read 1.08 and 1.22 for the same ratio).
struct TurnTimes {
  double ours = 0, base = 0;  // seconds
  double ratio() const { return base > 0 ? ours / base : -1; }
};
// `prepare`, when given, runs before each turn of `ours`, outside the time.
TurnTimes time_in_turns(const std::function<void()>& ours, const std::function<void()>& base,
                        int turns, const std::function<void()>& prepare = {});

}  // namespace kestro::bench

/*
 * Times two callables alternately on the processor clock of the whole process and keeps the
 * minimum for each.
 */
#include "support/turns.h"

#include <time.h>

#include <algorithm>

namespace kestro::bench {

namespace {
double process_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double timed(const std::function<void()>& work) {
  const double t0 = process_seconds();
  work();
  return process_seconds() - t0;
}
}  // namespace

TurnTimes time_in_turns(const std::function<void()>& ours, const std::function<void()>& base,
                        int turns, const std::function<void()>& prepare) {
  // The 1e30 start loses to any real time; with zero turns both keep it and the ratio is 1.
  TurnTimes t{1e30, 1e30};
  for (int i = 0; i < turns; ++i) {
    if (prepare) prepare();
    t.ours = std::min(t.ours, timed(ours));
    t.base = std::min(t.base, timed(base));
  }
  return t;
}

}  // namespace kestro::bench

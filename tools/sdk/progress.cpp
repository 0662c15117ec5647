/*
 * Reports the progress of long jobs on stderr. The constructor decides once whether to print and
 * whether stderr is a terminal; advance then adds up finished work, and finish ends the line. The
 * verb is kept as a pointer, so its text must outlive the object.
 */
#include "tools/sdk/progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace kestro::sdk {

namespace {
// Reaching either limit, 16 MiB or 500 items, turns the output on.
constexpr uint64_t kLargeBytes = 16u << 20;
constexpr size_t kLargeItems = 500;

// A steady clock, so changes to the system time can't upset the redraw interval.
int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

Progress::Progress(const char* verb, uint64_t total_bytes, size_t total_items, bool quiet)
    : verb_(verb),
      total_bytes_(total_bytes),
      total_items_(total_items),
      enabled_(!quiet && (total_bytes >= kLargeBytes || total_items >= kLargeItems)),
      tty_(isatty(STDERR_FILENO) != 0) {}

Progress::~Progress() {
  finish();
}

void Progress::advance(uint64_t bytes, const std::string& item) {
  done_bytes_ += bytes;
  ++done_items_;
  if (!enabled_) return;
  // Falls back to items when the total is zero bytes, such as a set of empty files.
  const double frac = total_bytes_ ? double(done_bytes_) / double(total_bytes_)
                                   : double(done_items_) / double(total_items_ ? total_items_ : 1);
  const int percent = int(frac * 100.0);
  if (tty_) {
    const int64_t t = now_ms();
    // The last item is drawn even within the 100 ms, so the line ends on the full count.
    if (t - last_draw_ms_ < 100 && done_items_ < total_items_) return;
    last_draw_ms_ = t;
    std::fprintf(stderr, "\r%s: %3d%% %zu/%zu %.50s\x1b[K", verb_, percent, done_items_,
                 total_items_, item.c_str());
  } else if (percent / 10 != last_tenth_) {
    last_tenth_ = percent / 10;
    std::fprintf(stderr, "%s: %3d%% %zu/%zu\n", verb_, percent, done_items_, total_items_);
  }
  std::fflush(stderr);
}

void Progress::finish() {
  // The destructor calls this too; the flag prevents a second newline.
  if (finished_) return;
  finished_ = true;
  if (enabled_ && tty_) std::fputs("\n", stderr);
}

}  // namespace kestro::sdk

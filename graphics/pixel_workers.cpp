#include "graphics/pixel_workers.h"

#include <algorithm>
#include <chrono>

namespace kestro::graphics {

namespace {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Polls `done` for up to `limit` before the caller blocks. A frame posts several jobs in quick
// succession; a thread that sleeps between them pays the scheduler's wake-up latency, which is of
// the order of the job itself.
template <class Done>
bool spin_until(Done done, std::chrono::microseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (int i = 1;; ++i) {
    if (done()) return true;
    cpu_relax();
    if ((i & 63) == 0 && std::chrono::steady_clock::now() >= until) return done();
  }
}

// Short: a spinning thread takes processor time from the other threads of the engine (and the
// poster's spin from the worker it waits for) when the machine is busy.
constexpr std::chrono::microseconds kWorkerSpin{50};
constexpr std::chrono::microseconds kPosterSpin{20};

}  // namespace

int PixelWorkers::worker_count(int processors, int lower, int upper) {
  upper = std::clamp(upper, 1, 4);
  lower = std::clamp(lower, 1, upper);
  return std::clamp(processors, lower, upper);
}

void PixelWorkers::start(int count) {
  stop();
  quit_.store(false);
  count_ = std::clamp(count, 1, 4);
  // A new worker starts at the current generation: jobs of earlier workers are not its own.
  const uint32_t g = generation_.load();
  for (int i = 1; i < count_; ++i) threads_.emplace_back([this, g] { worker_main(g); });
}

void PixelWorkers::stop() {
  quit_.store(true);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  for (auto& t : threads_) t.join();
  threads_.clear();
  count_ = 1;
}

void PixelWorkers::take_chunks() {
  const Band& band = *job_;
  const int rows = job_rows_, chunk = job_chunk_;
  for (;;) {
    const int first = next_row_.fetch_add(chunk, std::memory_order_relaxed);
    if (first >= rows) return;
    band(first, std::min(first + chunk, rows));
  }
}

void PixelWorkers::run(int rows, int64_t pixels, const Band& band, int chunk_rows) {
  const int n = count();
  if (rows <= 0) return;
  if (n == 1 || rows < n || pixels < kMinParallelPixels) {
    band(0, rows);
    return;
  }
  // About eight chunks per thread: enough to even out a slow thread, few enough that taking one
  // costs nothing.
  if (chunk_rows <= 0) chunk_rows = std::max(1, rows / (n * 8));
  job_ = &band;
  job_rows_ = rows;
  job_chunk_ = chunk_rows;
  next_row_.store(0, std::memory_order_relaxed);
  gate_.store(0, std::memory_order_release);  // open, nobody inside
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  take_chunks();
  // No thread joins from now on; wait only for those inside (each is on its last chunk).
  uint32_t g = gate_.fetch_or(kClosed, std::memory_order_acq_rel) | kClosed;
  if (g == kClosed) return;
  if (spin_until([&] { return gate_.load(std::memory_order_acquire) == kClosed; }, kPosterSpin))
    return;
  while ((g = gate_.load(std::memory_order_acquire)) != kClosed) gate_.wait(g);
}

void PixelWorkers::worker_main(uint32_t seen) {
  for (;;) {
    if (!spin_until([&] { return generation_.load(std::memory_order_acquire) != seen; },
                    kWorkerSpin))
      generation_.wait(seen, std::memory_order_acquire);
    if (quit_.load()) return;
    seen = generation_.load(std::memory_order_acquire);
    // Join the job unless the poster has closed it already (then all its chunks are taken).
    uint32_t g = gate_.load(std::memory_order_relaxed);
    while (!(g & kClosed)) {
      if (gate_.compare_exchange_weak(g, g + 1, std::memory_order_acquire)) {
        take_chunks();
        if (gate_.fetch_sub(1, std::memory_order_release) - 1 == kClosed) gate_.notify_all();
        break;
      }
    }
  }
}

}  // namespace kestro::graphics

#include "graphics/pixel_workers.h"

#include <algorithm>

namespace kestro::graphics {

int PixelWorkers::worker_count(int processors, int lower, int upper) {
  upper = std::clamp(upper, 1, 4);
  lower = std::clamp(lower, 1, upper);
  return std::clamp(processors, lower, upper);
}

void PixelWorkers::start(int count) {
  stop();
  quit_ = false;
  count_ = std::clamp(count, 1, 4);
  // A new worker starts at the current generation: jobs of earlier workers are not its own.
  for (int i = 1; i < count_; ++i)
    threads_.emplace_back([this, i, g = generation_] { worker_main(i, g); });
}

void PixelWorkers::stop() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
  threads_.clear();
  count_ = 1;
}

void PixelWorkers::run(int rows, int64_t pixels, const Band& band) {
  const int n = count();
  if (rows <= 0) return;
  if (n == 1 || rows < n || pixels < kMinParallelPixels) {
    band(0, rows);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    job_ = &band;
    job_rows_ = rows;
    pending_ = n - 1;
    ++generation_;
  }
  wake_.notify_all();
  band(0, rows / n);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return pending_ == 0; });
  job_ = nullptr;
}

void PixelWorkers::worker_main(int index, uint64_t seen) {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
    if (quit_) return;
    seen = generation_;
    const Band* job = job_;
    const int rows = job_rows_, n = count_;
    lock.unlock();
    (*job)(int(int64_t(index) * rows / n), int(int64_t(index + 1) * rows / n));
    lock.lock();
    if (--pending_ == 0) done_.notify_one();
  }
}

}  // namespace kestro::graphics

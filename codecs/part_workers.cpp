/*
 * Runs batches of jobs on a fixed set of threads, each with its own slot in jobs_. run fills the
 * slots under lock_, counts them in pending_ and sleeps until the count is back to 0. Each loop
 * takes the job from its slot, runs it and counts down; the last one wakes the poster.
 */
#include "codecs/part_workers.h"

namespace kestro {

ThreadPartWorkers::ThreadPartWorkers(int count) {
  if (count < 1) count = 1;
  // Sized before the first thread starts, because loop indexes its slot at once.
  jobs_.resize(size_t(count));
  for (int i = 0; i < count; ++i) threads_.emplace_back([this, i] { loop(size_t(i)); });
}

ThreadPartWorkers::~ThreadPartWorkers() {
  {
    std::lock_guard<std::mutex> g(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPartWorkers::run(std::span<const std::function<void()>> jobs) {
  std::unique_lock<std::mutex> g(lock_);
  // One caller at a time: a second poster waits until the first one's jobs are done.
  finished_.wait(g, [this] { return pending_ == 0; });
  for (size_t i = 0; i < jobs.size() && i < jobs_.size(); ++i) {
    if (!jobs[i]) continue;
    jobs_[i] = jobs[i];
    ++pending_;
  }
  wake_.notify_all();
  finished_.wait(g, [this] { return pending_ == 0; });
}

void ThreadPartWorkers::loop(size_t index) {
  std::unique_lock<std::mutex> g(lock_);
  for (;;) {
    wake_.wait(g, [&] { return quit_ || jobs_[index]; });
    if (quit_) return;
    auto job = std::move(jobs_[index]);
    jobs_[index] = nullptr;
    // Released during the job so that the workers can overlap.
    g.unlock();
    job();
    g.lock();
    if (--pending_ == 0) finished_.notify_all();
  }
}

}  // namespace kestro

#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace kestro {

// Threads that run one job each and report back: the `.kcg` decoder posts its two parts to
// workers 0 and 1. The pixel-work threads of the compositor can stand behind this interface.
class PartWorkers {
 public:
  virtual ~PartWorkers() = default;
  virtual int worker_count() const = 0;
  // Runs jobs[i] on worker i (at most worker_count() jobs) and returns when all have finished.
  virtual void run(std::span<const std::function<void()>> jobs) = 0;
};

// A fixed set of threads that live as long as the object.
class ThreadPartWorkers final : public PartWorkers {
 public:
  explicit ThreadPartWorkers(int count);
  ~ThreadPartWorkers() override;
  ThreadPartWorkers(const ThreadPartWorkers&) = delete;
  ThreadPartWorkers& operator=(const ThreadPartWorkers&) = delete;

  int worker_count() const override { return int(threads_.size()); }
  void run(std::span<const std::function<void()>> jobs) override;

 private:
  void loop(size_t index);

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::vector<std::function<void()>> jobs_;  // one slot per worker; empty when idle
  size_t pending_ = 0;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kestro

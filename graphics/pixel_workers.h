#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestro::graphics {

// The pixel-work threads: a blit is cut into horizontal bands, one per worker; worker i draws
// rows i * rows / n up to (i + 1) * rows / n. The posting thread draws band 0 itself and waits
// until every band is done, so a job never outlives the call.
class PixelWorkers {
 public:
  PixelWorkers() = default;
  ~PixelWorkers() { stop(); }
  PixelWorkers(const PixelWorkers&) = delete;
  PixelWorkers& operator=(const PixelWorkers&) = delete;

  // The number of workers for a processor count and the start-up limits (at most 4, at least 1).
  static int worker_count(int processors, int lower = 1, int upper = 4);

  // Starts count - 1 threads (the poster is the first worker). Stops any running ones first.
  void start(int count);
  void stop();
  int count() const { return count_; }

  // Calls band(first_row, end_row) for every band of `rows` rows. Blits smaller than
  // kMinParallelPixels run on the calling thread alone: waking a thread costs more than they do.
  using Band = std::function<void(int first_row, int end_row)>;
  void run(int rows, int64_t pixels, const Band& band);
  static constexpr int64_t kMinParallelPixels = 32 * 1024;

 private:
  void worker_main(int index, uint64_t seen);

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const Band* job_ = nullptr;
  int job_rows_ = 0;
  uint64_t generation_ = 0;
  int pending_ = 0;
  bool quit_ = false;
  int count_ = 1;
};

}  // namespace kestro::graphics

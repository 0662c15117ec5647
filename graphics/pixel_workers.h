#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace kestro::graphics {

// The pixel-work threads. A job's rows are cut into chunks that the posting thread and the
// workers take in turn from a shared counter, so a worker that wakes late or shares its core
// with another program simply takes fewer chunks instead of holding the others up. The poster
// works too and returns when every chunk is drawn, so a job never outlives the call.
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

  // Calls band(first_row, end_row) for chunks of `chunk_rows` rows (0: a size from the row count
  // and the workers) until all `rows` rows are drawn, each exactly once. Blits smaller than
  // kMinParallelPixels run on the calling thread alone: waking a thread costs more than they do.
  using Band = std::function<void(int first_row, int end_row)>;
  void run(int rows, int64_t pixels, const Band& band, int chunk_rows = 0);
  static constexpr int64_t kMinParallelPixels = 32 * 1024;

 private:
  void worker_main(uint32_t seen);
  void take_chunks();

  // Each shared word has its own cache line: the chunk counter is written by every thread for
  // every chunk, and must not slow down the workers' polling of the generation.
  static constexpr uint32_t kClosed = 1u << 31;
  alignas(64) std::atomic<uint32_t> generation_{0};  // bumped for every job and for quit
  alignas(64) std::atomic<uint32_t> gate_{kClosed};  // closed bit | threads inside the job
  alignas(64) std::atomic<int> next_row_{0};
  alignas(64) const Band* job_ = nullptr;  // written only while the gate is closed and empty
  int job_rows_ = 0;
  int job_chunk_ = 1;
  std::atomic<bool> quit_{false};
  std::vector<std::thread> threads_;
  int count_ = 1;
};

// band(first_row, end_row) over rows 0..rows - 1: on the workers when there are any, else on
// the calling thread alone.
inline void run_rows(PixelWorkers* workers, int rows, int64_t pixels,
                     const PixelWorkers::Band& band, int chunk_rows = 0) {
  if (workers)
    workers->run(rows, pixels, band, chunk_rows);
  else if (rows > 0)
    band(0, rows);
}

}  // namespace kestro::graphics

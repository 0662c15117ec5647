#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "graphics/pixel_workers.h"

namespace kestro::graphics {

namespace {

// Every row is drawn exactly once per job, and all of a job is drawn when run returns (a worker
// still inside a job would show as a missing row), across chunk sizes and restarts with another
// worker count (a restarted pool must not take the previous pool's jobs for new ones).
TEST(PixelWorkers, EveryRowOnceBeforeRunReturns) {
  PixelWorkers workers;
  std::vector<std::atomic<int>> rows(997);
  const PixelWorkers::Band band = [&](int first, int end) {
    for (int r = first; r < end; ++r) rows[r].fetch_add(1, std::memory_order_relaxed);
  };
  int jobs = 0;
  for (int count : {4, 2, 3, 1}) {
    workers.start(count);
    EXPECT_EQ(workers.count(), count);
    for (int chunk : {0, 1, 7, 32, 5000}) {
      for (int i = 0; i < 20; ++i) {
        workers.run(int(rows.size()), 1 << 20, band, chunk);
        ++jobs;
        for (const auto& r : rows)
          ASSERT_EQ(r.load(), jobs) << count << " workers, chunk " << chunk;
      }
    }
    workers.stop();
  }
  EXPECT_EQ(PixelWorkers::worker_count(8), 4);
  EXPECT_EQ(PixelWorkers::worker_count(0), 1);
  EXPECT_EQ(PixelWorkers::worker_count(8, 1, 2), 2);
}

// A thread that stalls in its chunk does not hold up the rest of the job: the other threads take
// every other chunk meanwhile (the stalled chunk waits for them, with a time limit so that a pool
// that cut fixed bands fails instead of hanging). Then many short jobs in a row, which workers
// often reach after the poster has closed them.
TEST(PixelWorkers, OthersTakeTheChunksOfAStalledThread) {
  PixelWorkers workers;
  workers.start(3);
  std::atomic<int> drawn{0};
  bool others_drew_the_rest = false;
  const PixelWorkers::Band stall_first = [&](int first, int end) {
    if (first == 0) {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (drawn.load() < 63 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
      others_drew_the_rest = drawn.load() == 63;
    }
    drawn += end - first;
  };
  workers.run(64, 1 << 20, stall_first, 1);
  EXPECT_EQ(drawn.load(), 64);
  EXPECT_TRUE(others_drew_the_rest);

  const PixelWorkers::Band count = [&](int first, int end) { drawn += end - first; };
  for (int i = 0; i < 2000; ++i) {
    drawn = 0;
    workers.run(16, 1 << 20, count, 1);
    ASSERT_EQ(drawn.load(), 16);
  }
  workers.stop();
}

}  // namespace
}  // namespace kestro::graphics

#include <gtest/gtest.h>

#include <vector>

#include "graphics/pixel_workers.h"

namespace kestro::graphics {
namespace {

// Every row is drawn exactly once per job, across restarts with another worker count (a restarted
// pool must not take the previous pool's jobs for new ones).
TEST(PixelWorkers, EveryRowOnceAcrossRestarts) {
  PixelWorkers workers;
  std::vector<int> rows(997);
  const PixelWorkers::Band band = [&](int first, int end) {
    for (int r = first; r < end; ++r) ++rows[r];
  };
  int jobs = 0;
  for (int count : {4, 2, 3, 1}) {
    workers.start(count);
    EXPECT_EQ(workers.count(), count);
    for (int i = 0; i < 50; ++i, ++jobs) workers.run(int(rows.size()), 1 << 20, band);
    workers.stop();
  }
  for (int r : rows) ASSERT_EQ(r, jobs);
  EXPECT_EQ(PixelWorkers::worker_count(8), 4);
  EXPECT_EQ(PixelWorkers::worker_count(0), 1);
  EXPECT_EQ(PixelWorkers::worker_count(8, 1, 2), 2);
}

}  // namespace
}  // namespace kestro::graphics

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/platform.h"
#include "presentation/frame_pacer.h"

namespace kestro {

// The headless clock moves only when the pacer sleeps, so "work" inside a frame is simulated
// by sleeping on the platform before pacing.
class Pacing : public ::testing::Test {
 protected:
  std::unique_ptr<platform::Platform> clock = platform::make_headless_platform();
  FramePacer pacer;
  void SetUp() override { pacer.reset(clock->now_ms()); }
};

TEST_F(Pacing, SixtyFpsBudgetsAndTotal) {
  EXPECT_EQ(FramePacer::period_for(60), 1092266u);
  const uint32_t expected[] = {16, 17, 16, 17, 17, 16};
  for (uint32_t b : expected) {
    pacer.pace(*clock);
    EXPECT_EQ(pacer.last_budget, b);
  }
  pacer.accumulator = 0;
  pacer.reset(clock->now_ms());
  const uint32_t start = clock->now_ms();
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(pacer.pace(*clock));
  EXPECT_EQ(clock->now_ms() - start, 16666u);
  EXPECT_EQ(pacer.frame_start, clock->now_ms());
}

TEST_F(Pacing, LateFrames) {
  struct Case {
    uint32_t work_ms;  // time spent in the frame before pacing
    bool skipping;
    bool expect_skip;
    uint32_t expect_start_offset;  // frame start relative to the time after the work
  };
  // Budget of the first frame at 60 fps is 16 ms: 3 budgets = 48 ms late.
  const Case cases[] = {
      {300, true, false, 0},        // 284 ms late counts as 0 late: no skip, start = now
      {16 + 48, true, true, 48},    // three budgets late: skip
      {16 + 48, false, false, 48},  // the same with skipping off
      {16 + 47, true, false, 47},   // just under three budgets
      {16 + 249, true, true, 249},  // under 250 still counts
      {16 + 250, true, false, 0},   // 250 and more counts as 0
  };
  for (const auto& c : cases) {
    FramePacer p;
    p.skip_allowed = c.skipping;
    p.reset(clock->now_ms());
    clock->sleep_ms(c.work_ms);
    const uint32_t now = clock->now_ms();
    EXPECT_EQ(p.pace(*clock), c.expect_skip) << c.work_ms;
    EXPECT_EQ(p.frame_start, now + c.expect_start_offset) << c.work_ms;
    EXPECT_EQ(clock->now_ms(), now) << "a late frame does not sleep";
  }
}

TEST_F(Pacing, FrameAfterLateFrameThatEndsEarlyCountsAsOnTime) {
  clock->sleep_ms(16 + 20);  // 20 ms late: the next frame is measured from now + 20
  pacer.pace(*clock);
  const uint32_t start = pacer.frame_start;
  clock->sleep_ms(5);  // ends before that point: the elapsed time wraps
  EXPECT_FALSE(pacer.pace(*clock));
  EXPECT_EQ(pacer.frame_start, start - 15);  // the current time
}

TEST_F(Pacing, FpsCountAndRateChange) {
  for (int i = 0; i < 130; ++i) pacer.pace(*clock);  // a little over two seconds
  EXPECT_EQ(pacer.frames_last_second, 60u);
  pacer.set_rate(30, clock->now_ms());
  EXPECT_EQ(pacer.fps, 30u);
  EXPECT_EQ(pacer.frames_this_second, 0u);
  pacer.set_rate(0, clock->now_ms());  // below 1 keeps the rate
  EXPECT_EQ(pacer.fps, 30u);
  pacer.accumulator = 0;
  pacer.pace(*clock);
  EXPECT_EQ(pacer.last_budget, 33u);
}

// Thread mode 1: the frame ends only once the main thread has left the window procedure. The
// window procedure "returns" from inside the pacer's own poll, after a set number of polls, so
// the test knows exactly how often the pacer has to look.
TEST(PacingThreadModeOne, TheFrameWaitsForTheWindowProcedure) {
  for (int polls_inside : {0, 3}) {
    std::atomic<bool> in_window_procedure{polls_inside > 0};
    std::vector<uint32_t> polls;  // the clock at each poll
    platform::Platform* clock = nullptr;
    platform::HeadlessOptions options;
    options.on_yield = [&] {
      polls.push_back(clock->now_ms());
      if (int(polls.size()) == polls_inside) in_window_procedure = false;
    };
    auto headless = platform::make_headless_platform(std::move(options));
    clock = headless.get();
    FramePacer pacer;
    pacer.reset(clock->now_ms());
    pacer.pace(*clock, &in_window_procedure);
    // Polled after the frame's sleep, for as long as the flag was set and no longer.
    EXPECT_EQ(polls, std::vector<uint32_t>(size_t(polls_inside), 16u)) << polls_inside;
    EXPECT_EQ(clock->now_ms(), 16u) << "the wait itself is not frame time";
  }
}

}  // namespace kestro

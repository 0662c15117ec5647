#include <gtest/gtest.h>

#include "platform/headless/headless_platform.h"
#include "presentation/input.h"
#include "shell/engine.h"
#include "tests/support/test_game.h"

namespace kestro {

class InputTest : public ::testing::Test {
 protected:
  platform::HeadlessPlatform platform{platform::HeadlessOptions{}};
  Windows windows;
  Input input;
  uint32_t now = 0;
  void SetUp() override {
    platform::WindowDesc d;
    d.width = 640;
    d.height = 480;
    platform.create_window(d);
    auto& w = windows.records[0];
    w.width = 640;
    w.height = 480;
    w.has_window = true;
    w.active = 1;
    windows.presentation.working_width = 640;
    windows.presentation.working_height = 480;
    platform.set_cursor(100, 100);
  }
  void frame() {
    input.sample(platform, windows);
    input.update(platform, windows, now);
    now += 16;
  }
};

TEST_F(InputTest, CountersWhileHeldAndReleased) {
  std::vector<int64_t> counters, any;
  for (bool down : {true, true, true, false, false, false}) {
    platform.set_key('A', down);
    frame();
    counters.push_back(input.keys['A'].counter);
    any.push_back(input.keys[0].counter);
  }
  EXPECT_EQ(counters, (std::vector<int64_t>{1, 2, 3, -1, -2, -3}));
  EXPECT_EQ(any, counters);  // key 0 follows any sampled key
  EXPECT_EQ(input.keys['A'].presses, 1);
  // An unsampled code (e.g. 0x5B, the left Windows key) never runs.
  platform.set_key(0x5B, true);
  frame();
  EXPECT_EQ(input.keys[0x5B].counter, 0);
  // An inactive window sees no keys.
  platform.set_key('A', true);
  windows.records[0].active = 0;
  frame();
  EXPECT_EQ(input.keys['A'].counter, -5);
}

TEST_F(InputTest, MouseInsideOutsideAndLetterBox) {
  // Full screen 800x600 client, 640x480 picture at offset (80, 60): the band is not far outside.
  auto& pr = windows.presentation;
  pr.offset_x = 80;
  pr.offset_y = 60;
  pr.working_width = 640;
  pr.working_height = 480;
  platform.set_cursor(40, 300);  // in the left band
  platform.set_key(1, true);
  frame();
  EXPECT_EQ(windows.records[0].mouse_x, -40);
  EXPECT_TRUE(windows.records[0].mouse_outside);
  EXPECT_FALSE(windows.records[0].mouse_far_outside);
  EXPECT_EQ(input.keys[1].counter, 1);  // a click in the band counts
  platform.set_key(1, false);
  frame();

  platform.set_cursor(5000, 300);  // far outside: a press there is ignored
  platform.set_key(1, true);
  frame();
  EXPECT_TRUE(windows.records[0].mouse_far_outside);
  EXPECT_LT(input.keys[1].counter, 0);

  platform.set_cursor(300, 300);  // press inside, then drag out: stays held
  frame();
  EXPECT_EQ(input.keys[1].counter, 1);
  platform.set_cursor(5000, 300);
  frame();
  EXPECT_EQ(input.keys[1].counter, 2);
}

TEST_F(InputTest, WheelIsDownForOneFrame) {
  windows.events.wheel = 120;
  frame();
  EXPECT_EQ(input.keys[5].counter, 1);
  frame();
  EXPECT_EQ(input.keys[5].counter, -1);
  windows.events.wheel = -120;
  frame();
  EXPECT_EQ(input.keys[6].counter, 1);
}

TEST_F(InputTest, JoystickAxesAtTheirBoundaries) {
  platform.set_joysticks({{0x7FFF, 0x7FFF, 0}, {0x8000, 0x7FFE, 0b101}});
  input.count_joysticks(platform);
  input.joystick_on = true;
  frame();
  auto key = [&](int j, int k) {
    return input.keys[size_t(kJoystickBase + kJoystickStride * j + k)].counter;
  };
  for (int k = 0; k < 4; ++k) EXPECT_LE(key(0, k), 0) << k;  // at rest: no direction
  EXPECT_EQ(key(1, 0), 1);                                   // y 0x7FFE: up
  EXPECT_EQ(key(1, 3), 1);                                   // x 0x8000: right
  EXPECT_EQ(key(1, 4), 1);                                   // button 1
  EXPECT_LE(key(1, 5), 0);
  EXPECT_EQ(key(1, 6), 1);  // button 3
  // A joystick that stops answering keeps its last position.
  platform.set_joystick_answers(1, false);
  frame();
  EXPECT_FALSE(input.joystick_connected[1]);
  EXPECT_EQ(key(1, 3), 2);
}

TEST_F(InputTest, CursorHidesWhenIdleAndWakesOnMove) {
  frame();  // starts the idle timer at 0
  while (now <= 2500) frame();
  EXPECT_TRUE(platform.cursor_visible());
  frame();
  EXPECT_FALSE(platform.cursor_visible());
  windows.events.mouse_moved = 0x80;
  frame();
  EXPECT_TRUE(platform.cursor_visible());
  // Mode 0 hides for good; mode 2 shows for good.
  const int64_t hide = 0, show = 2;
  input.command_mouse_cursor(platform, windows, {.mode = &hide}, now);
  frame();
  EXPECT_FALSE(platform.cursor_visible());
  input.command_mouse_cursor(platform, windows, {.mode = &show}, now);
  frame();
  EXPECT_TRUE(platform.cursor_visible());
}

TEST(WindowSizing, AspectRules) {
  // 1280x720 game, a 1024x720 client on a 1024x768 screen: the height follows the width.
  EXPECT_EQ(fit_client_to_aspect({1024, 720}, {1280, 720}, {1024, 768}), (Size{1024, 576}));
  // Dragging the right edge of an 800x600 window to a 1000-pixel client width.
  Rect r = aspect_sizing({0, 0, 1000 + 16, 600 + 39}, SizingEdge::right, {800, 600}, {16, 39});
  EXPECT_EQ(r.bottom - r.top - 39, 750);
  // Corners: the width grows when the height asks for more, else the height follows the width.
  r = aspect_sizing({0, 0, 800, 700}, SizingEdge::bottom_right, {800, 600}, {0, 0});
  EXPECT_EQ(r, (Rect{0, 0, 933, 700}));
  r = aspect_sizing({0, 0, 1000, 600}, SizingEdge::top_left, {800, 600}, {0, 0});
  EXPECT_EQ(r, (Rect{0, -150, 1000, 600}));

  struct Case {
    ScaleMode mode;
    bool maximized;
    Size expected;
  };
  const Case cases[] = {
      {ScaleMode::fit, false, {1440, 1080}},     {ScaleMode::fill, false, {1920, 1440}},
      {ScaleMode::stretch, false, {1920, 1080}}, {ScaleMode::none, false, {640, 480}},
      {ScaleMode::none, true, {1440, 1080}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fit_picture({640, 480}, {1920, 1080}, {1920, 1080}, c.mode, c.maximized), c.expected)
        << int(c.mode);
}

TEST(WindowProcedure, CloseModes) {
  struct Case {
    uint8_t mode;
    std::vector<platform::BoxAnswer> answers;
    bool stops;
    uint8_t close_request;
  };
  const Case cases[] = {
      {0, {}, false, 1},
      {1, {platform::BoxAnswer::no}, false, 0},
      {1, {platform::BoxAnswer::yes}, true, 0},
      {2, {}, true, 0},
  };
  for (const auto& c : cases) {
    test::TestGame game;
    game.write_all();
    EngineOptions o;
    o.game_dir = game.dir.path();
    o.max_frames = 3;
    platform::HeadlessOptions h;
    h.quiet_boxes = true;
    h.answers = c.answers;
    auto* raw = new platform::HeadlessPlatform(h);
    Engine engine(std::move(o), std::unique_ptr<platform::Platform>(raw));
    ASSERT_TRUE(engine.acquire_instance());
    ASSERT_TRUE(engine.startup());
    engine.windows.records[0].close_mode = c.mode;
    raw->post_event({platform::Event::Type::close_request, 0});
    engine.main_loop();  // ends at once when the close ends the run, else after 3 frames
    EXPECT_EQ(engine.windows.existence[0] == -1, c.stops) << int(c.mode);
    EXPECT_EQ(engine.state.frame_counter, c.stops ? 0u : 3u) << int(c.mode);
    EXPECT_EQ(engine.windows.events.close_request, c.close_request);
    EXPECT_EQ(engine.state.modal_box.load(), 0);
    engine.shutdown();
  }
}

}  // namespace kestro

namespace kestro {

TEST(WindowProcedure, ResizeKeepsTheAspectAndScalesThePicture) {
  test::TestGame game;
  game.config.width = 640;
  game.config.height = 480;
  game.write_all();
  EngineOptions o;
  o.game_dir = game.dir.path();
  o.max_frames = 2;
  platform::HeadlessOptions h;
  h.quiet_boxes = true;
  auto* raw = new platform::HeadlessPlatform(h);
  Engine engine(std::move(o), std::unique_ptr<platform::Platform>(raw));
  ASSERT_TRUE(engine.acquire_instance());
  ASSERT_TRUE(engine.startup());
  raw->set_window_size(0, 800, 700);  // the user drags the frame
  raw->post_event({platform::Event::Type::resized, 0, 800, 700});
  engine.main_loop();
  const auto& pr = engine.windows.presentation;
  EXPECT_EQ(pr.client_width, 800);
  EXPECT_EQ(pr.client_height, 600);
  platform::WindowPlacement place;
  ASSERT_TRUE(raw->window_placement(0, place));
  EXPECT_EQ(place.client_height, 600);
  EXPECT_EQ(engine.working_buffer.size(), size_t(800) * 4 * 601 + 4);
  engine.shutdown();
}

}  // namespace kestro

// The main window on the headless backend: maximise and restore, full screen, the letter-box and
// the mouse inside it, monitors, the menu-bar strip, cursors and shapes made from layers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "graphics/layer_tree.h"
#include "platform/headless/headless_platform.h"
#include "presentation/window_shape.h"
#include "shell/engine.h"
#include "tests/support/script_run.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

// Two monitors side by side: the primary 1920x1080 with a 40-pixel panel, and 1280x1024 right of
// it with a 24-pixel panel.
std::vector<platform::MonitorInfo> two_monitors() {
  return {{0, 0, 0, 1920, 1080, 0, 0, 1920, 1040}, {1, 1920, 0, 1280, 1024, 1920, 0, 1280, 1000}};
}

class MainWindow : public ::testing::Test {
 protected:
  void start(int width, int height, ScaleMode mode = ScaleMode::fit) {
    if (engine) engine->shutdown();
    engine.reset();
    game = std::make_unique<test::TestGame>();
    game->config.width = width;
    game->config.height = height;
    game->write_all();
    EngineOptions o;
    o.game_dir = game->dir.path();
    platform::HeadlessOptions h;
    h.quiet_boxes = true;
    h.desktop.width = 1920;
    h.desktop.height = 1080;
    h.monitors = two_monitors();
    platform = new platform::HeadlessPlatform(h);
    engine = std::make_unique<Engine>(std::move(o), std::unique_ptr<platform::Platform>(platform));
    ASSERT_TRUE(engine->acquire_instance());
    ASSERT_TRUE(engine->startup());
    engine->windows.presentation.scale_mode = mode;
  }
  void TearDown() override {
    if (engine) engine->shutdown();
  }
  void pump() { engine->pump_messages_while_paused(); }
  const PresentationState& pr() const { return engine->windows.presentation; }
  Size client() const { return {pr().client_width, pr().client_height}; }
  Size working() const { return {pr().working_width, pr().working_height}; }
  Size offset() const { return {pr().offset_x, pr().offset_y}; }

  std::unique_ptr<test::TestGame> game;
  platform::HeadlessPlatform* platform = nullptr;  // owned by the engine
  std::unique_ptr<Engine> engine;
};

TEST_F(MainWindow, MaximiseLetterBoxesThePictureAndTheMouseFollows) {
  start(640, 480);
  platform->maximize_window(0, true);
  pump();
  // The work area 1920x1040 holds a 4:3 picture of 1386x1040 in the middle.
  EXPECT_TRUE(pr().maximized);
  EXPECT_EQ(engine->windows.events.maximize_request, 1);
  EXPECT_EQ(client(), (Size{1920, 1040}));
  EXPECT_EQ(working(), (Size{1386, 1040}));
  EXPECT_EQ(offset(), (Size{267, 0}));
  EXPECT_EQ(engine->frame(), 0);
  EXPECT_EQ(platform->picture_rect(0), (std::array<int, 4>{267, 0, 1386, 1040}));
  EXPECT_EQ(engine->working_buffer.size(), size_t(1386) * 4 * 1041 + 4);

  // The middle of the picture is the middle of the game; the band beside it is outside the
  // picture but not far outside, so a click there counts.
  WindowRecord& w0 = engine->windows.records[0];
  platform->set_cursor(267 + 693, 520);
  engine->input.sample(*platform, engine->windows);
  EXPECT_EQ(w0.mouse_x, 320);
  EXPECT_EQ(w0.mouse_y, 240);
  platform->set_cursor(100, 520);
  engine->input.sample(*platform, engine->windows);
  EXPECT_LT(w0.mouse_x, 0);
  EXPECT_TRUE(w0.mouse_outside);
  EXPECT_FALSE(w0.mouse_far_outside);

  platform->maximize_window(0, false);
  pump();
  EXPECT_FALSE(pr().maximized);
  EXPECT_EQ(client(), (Size{640, 480}));
  EXPECT_EQ(working(), (Size{640, 480}));
  EXPECT_EQ(offset(), (Size{0, 0}));
  EXPECT_EQ(engine->frame(), 0);
  EXPECT_EQ(platform->picture_rect(0), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(MainWindow, MaximiseNotAllowedIsUndoneButStillRequested) {
  start(640, 480);
  engine->windows.records[0].maximize_allowed = 0;
  platform->maximize_window(0, true);
  pump();  // the refusal restores the window; its events come next
  pump();
  EXPECT_EQ(engine->windows.events.maximize_request, 1);
  EXPECT_FALSE(pr().maximized);
  EXPECT_EQ(client(), (Size{640, 480}));
  platform::WindowPlacement place;
  ASSERT_TRUE(platform->window_placement(0, place));
  EXPECT_EQ(place.client_width, 640);
}

TEST_F(MainWindow, FullScreenFitsThePictureAndLeavingGivesBackTheSizes) {
  start(800, 600);
  EXPECT_EQ(engine->set_full_screen(true), 1);
  EXPECT_EQ(engine->set_full_screen(true), 0);  // already full screen: nothing happens
  EXPECT_TRUE(platform->full_screen(0));
  EXPECT_EQ(client(), (Size{1920, 1080}));
  EXPECT_EQ(working(), (Size{1440, 1080}));
  EXPECT_EQ(offset(), (Size{240, 0}));
  platform::InputSnapshot snap;
  platform->sample_input(snap);
  EXPECT_EQ(snap.cursor_x, 960);  // the cursor goes to the monitor's centre
  EXPECT_EQ(snap.cursor_y, 540);
  pump();
  EXPECT_EQ(engine->frame(), 0);
  EXPECT_EQ(platform->picture_rect(0), (std::array<int, 4>{240, 0, 1440, 1080}));
  // The cursor command places the cursor through the letter-box too.
  const int64_t x = 400, y = 300;
  engine->input.command_mouse_cursor(*platform, engine->windows, {.x = &x, .y = &y}, 0);
  platform->sample_input(snap);
  EXPECT_EQ(snap.cursor_x, 400 * 1440 / 800 + 240);
  EXPECT_EQ(snap.cursor_y, 540);

  EXPECT_EQ(engine->set_full_screen(false), 1);
  pump();
  EXPECT_FALSE(platform->full_screen(0));
  EXPECT_FALSE(pr().full_screen);
  EXPECT_EQ(client(), (Size{800, 600}));
  EXPECT_EQ(working(), (Size{800, 600}));
  EXPECT_TRUE(engine->working_buffer.empty());  // unscaled again: the canvas goes out as it is
}

TEST_F(MainWindow, ScaleModesInFullScreen) {
  struct Case {
    ScaleMode mode;
    Size working, offset;
  };
  const Case cases[] = {
      {ScaleMode::fit, {1920, 1080}, {0, 0}},
      {ScaleMode::none, {1280, 720}, {320, 180}},
      {ScaleMode::stretch, {1920, 1080}, {0, 0}},
  };
  for (const auto& c : cases) {
    start(1280, 720, c.mode);
    engine->set_full_screen(true);
    EXPECT_EQ(working(), c.working) << int(c.mode);
    EXPECT_EQ(offset(), c.offset) << int(c.mode);
    EXPECT_EQ(engine->frame(), 0);
  }
}

TEST_F(MainWindow, AWorkingFrameWiderThan8192StopsTheRunAndDrawsNothing) {
  // Fill mode crops a 10:1 picture to the full height of the screen: 10800 pixels wide.
  start(1600, 160, ScaleMode::fill);
  engine->set_full_screen(true);
  EXPECT_EQ(working(), (Size{10800, 1080}));
  EXPECT_EQ(engine->errors.last_number(), 100010);
  EXPECT_NE(engine->state.stop.load(), 0);
  EXPECT_TRUE(engine->working_buffer.empty());
  EXPECT_EQ(engine->frame(), 1);
}

TEST_F(MainWindow, FullScreenFromMaximisedComesBackRestored) {
  start(640, 480);
  platform->maximize_window(0, true);
  pump();
  engine->set_full_screen(true);
  EXPECT_EQ(working(), (Size{1440, 1080}));  // the scale mode, not the maximised fit, applies
  engine->set_full_screen(false);
  pump();
  EXPECT_FALSE(pr().maximized);
  EXPECT_EQ(client(), (Size{640, 480}));
  EXPECT_EQ(working(), (Size{640, 480}));
  platform::WindowPlacement place;
  ASSERT_TRUE(platform->window_placement(0, place));
  EXPECT_EQ(place.client_width, 640);
}

TEST_F(MainWindow, RefusedFullScreenStaysNormalAndReports) {
  start(800, 600);
  platform->refuse_full_screen(true);
  EXPECT_EQ(engine->set_full_screen(true), 1);
  EXPECT_FALSE(pr().full_screen);
  EXPECT_EQ(client(), (Size{800, 600}));
  EXPECT_EQ(working(), (Size{800, 600}));
  EXPECT_EQ(engine->errors.last_number(), 105210);
  EXPECT_EQ(engine->state.stop.load(), 0);  // the run goes on
}

TEST_F(MainWindow, MonitorFollowsTheWindowAndFullScreenCoversIt) {
  start(800, 600);
  EXPECT_EQ(pr().monitor, 0);
  EXPECT_EQ(pr().screen_width, 1920);
  EXPECT_EQ(pr().work_height, 1040);
  platform->move_window(0, 2200, 100);  // its centre is on the second monitor now
  pump();
  EXPECT_EQ(pr().monitor, 1);
  EXPECT_EQ(pr().screen_x, 1920);
  EXPECT_EQ(pr().screen_width, 1280);
  EXPECT_EQ(pr().screen_height, 1024);
  EXPECT_EQ(pr().work_height, 1000);
  engine->set_full_screen(true);
  platform::WindowPlacement place;
  ASSERT_TRUE(platform->window_placement(0, place));
  EXPECT_EQ(place.x, 1920);
  EXPECT_EQ(place.client_width, 1280);
  EXPECT_EQ(working(), (Size{1280, 960}));
  EXPECT_EQ(offset(), (Size{0, 32}));
  // A normal window is clipped to the monitor it is on.
  engine->set_full_screen(false);
  platform->set_window_size(0, 1600, 1200);
  platform->post_event({platform::Event::Type::resized, 0, 1600, 1200});
  pump();
  EXPECT_EQ(client(), (Size{1280, 960}));
}

TEST_F(MainWindow, MenuStripShowsWhileTheMouseIsAtTheTopOfAFullScreenWindow) {
  start(800, 600);
  engine->set_full_screen(true);
  pump();
  platform->set_cursor(500, 5);
  engine->input.sample(*platform, engine->windows);
  engine->frame();
  EXPECT_FALSE(platform->menu_strip_visible());  // no menu bar: no strip
  engine->windows.records[0].menu_name = "bar";
  engine->frame();
  EXPECT_TRUE(platform->menu_strip_visible());
  EXPECT_TRUE(engine->input.menu_strip_shown);
  platform->set_cursor(500, kMenuStripHeight);
  engine->input.sample(*platform, engine->windows);
  engine->frame();
  EXPECT_FALSE(platform->menu_strip_visible());
  platform->set_cursor(500, 5);
  engine->input.sample(*platform, engine->windows);
  engine->frame();
  engine->set_full_screen(false);  // leaving hides it
  EXPECT_FALSE(platform->menu_strip_visible());
}

// A layer of w x h under W0 whose pixels come from `colour(x, y)`.
template <class Colour>
graphics::LayerRecord& make_layer(Engine& e, const std::string& path, int w, int h, Colour colour) {
  graphics::LayerNode* node = e.layers.create_node(e.layers.root(), path, 0, 5);
  EXPECT_TRUE(node);
  e.layers.create_record(node);
  EXPECT_EQ(e.layers.allocate_layer_pixels(node, w, h), 0);
  graphics::LayerRecord& r = *node->record;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      std::memcpy(r.source.row(y) + x * 4, &c, 4);
    }
  return r;
}

TEST(LayerCursor, ScriptMakesTheCursorFromALayer) {
  test::ScriptRun r(
      std::map<std::string, std::string>{{"main.kts",
                                          "*SYSTEM_START\n"
                                          "  wait frames=1\n"
                                          "  mouse_cursor layer=\"cur\" hot_x=3 hot_y=9\n"
                                          "  wait frames=1\n"
                                          "  mouse_cursor layer=\"missing\"\n"
                                          "  wait frames=1\n"
                                          "  mouse_cursor layer=\"wrong\"\n"
                                          "  wait frames=1\n"
                                          "  mouse_cursor layer=\"./a b\"\n"
                                          "  wait frames=100\n"}});
  auto& platform = static_cast<platform::HeadlessPlatform&>(r.engine->platform());
  make_layer(*r.engine, "W0/cur", 4, 3,
             [](int x, int y) { return uint32_t(0x80000000 | x << 8 | y); });
  // A layer whose size does not match its pixels.
  make_layer(*r.engine, "W0/wrong", 2, 2, [](int, int) { return 0xFFFFFFFFu; }).width = 5;
  r.frame();
  r.frame();
  auto cursor = platform.cursor_image();
  ASSERT_EQ(cursor.width, 4);
  EXPECT_EQ(cursor.height, 3);
  EXPECT_EQ(cursor.hot_x, 3);
  EXPECT_EQ(cursor.hot_y, 2);  // kept on the picture
  uint32_t px;
  std::memcpy(&px, &cursor.bgra[(2 * 4 + 1) * 4], 4);
  EXPECT_EQ(px, 0x80000102u);  // alpha goes with the pixels
  // A missing layer and a layer of the wrong size leave the cursor as it was.
  r.frame();
  r.frame();
  EXPECT_EQ(platform.cursor_image().width, 4);
  EXPECT_EQ(r.error(), 0);
  // A faulty path is an error.
  r.frame();
  EXPECT_EQ(r.error(), 100242);
}

TEST(WindowShape, RunsOfNonBlackPixels) {
  graphics::PixelBuffer ring;
  ASSERT_EQ(ring.allocate(5, 3), graphics::PixelBuffer::Result::ok);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // Opaque black in the middle is a hole; transparent white is still part of the window.
      const uint32_t c = (x == 2 && y == 1) ? 0xFF000000u : 0x00FFFFFFu;
      std::memcpy(ring.row(y) + x * 4, &c, 4);
    }
  std::vector<ShapeRun> runs;
  ASSERT_TRUE(shape_runs(ring, runs));
  EXPECT_EQ(runs, (std::vector<ShapeRun>{{0, 5, 0}, {0, 2, 1}, {3, 5, 1}, {0, 5, 2}}));

  // 1999 runs are accepted, 2000 refused.
  for (int n : {1999, 2000}) {
    graphics::PixelBuffer stripes;
    ASSERT_EQ(stripes.allocate(2 * n, 1), graphics::PixelBuffer::Result::ok);
    for (int i = 0; i < n; ++i) stripes.row(0)[i * 8] = 1;
    EXPECT_EQ(shape_runs(stripes, runs), n < 2000) << n;
  }
}

TEST_F(MainWindow, ShapeFollowsTheClientArea) {
  start(640, 480);
  graphics::LayerRecord& layer = make_layer(*engine, "W0/shape", 4, 4, [](int x, int y) {
    return (x == 0 && y == 0) ? 0xFF000000u : 0xFF102030u;
  });
  ASSERT_EQ(set_window_shape(engine->platform(), 0, layer.source), 0);
  auto mask = platform->window_shape(0);
  ASSERT_EQ(mask.size(), size_t(640) * 480);
  // Each layer pixel covers 160x120 client pixels: the top-left block is cut out.
  EXPECT_EQ(mask[0], 0);
  EXPECT_EQ(mask[size_t(119) * 640 + 159], 0);
  EXPECT_EQ(mask[size_t(119) * 640 + 160], 1);
  EXPECT_EQ(mask[size_t(120) * 640], 1);
  // A shape that cannot be made keeps the old one.
  graphics::PixelBuffer too_many;
  ASSERT_EQ(too_many.allocate(4000, 1), graphics::PixelBuffer::Result::ok);
  for (int i = 0; i < 2000; ++i) too_many.row(0)[i * 8] = 1;
  EXPECT_EQ(set_window_shape(engine->platform(), 0, too_many), -1);
  EXPECT_EQ(platform->window_shape(0), mask);
}

}  // namespace
}  // namespace kestro

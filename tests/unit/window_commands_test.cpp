// The window command, the hide command and the window query on the headless backend: windows
// 1..3 made on demand, the record and window state each step leaves, the refused values, full
// screen with the sizes it saves and the places of the other windows, and the mouse below a
// window's menu bar.
#include <gtest/gtest.h>

#include <functional>

#include "platform/headless/headless_platform.h"
#include "shell/engine.h"
#include "tests/support/script_run.h"

namespace kestro {
namespace {

platform::HeadlessPlatform& headless(test::ScriptRun& r) {
  return static_cast<platform::HeadlessPlatform&>(r.engine->platform());
}

TEST(WindowCommand, MakesWindowTwoOnDemandAndChangesItStepByStep) {
  test::ScriptRun r(std::map<std::string, std::string>{
      {"main.kts",
       "global int x = -1\n"
       "global int shown = -1\n"
       "global int none = -1\n"
       "global text title = \"\"\n"
       "*SYSTEM_START\n"
       "  window window=2 title=\"sub\"\n"
       "  wait frames=1\n"
       "  window window=2 picture_width=320 stacking=1 close_mode=3 "
       "flash_count=3\n"
       "  wait frames=1\n"
       "  window window=2 title=\"\" x=40 y=50 stacking=2 minimised=1\n"
       "  window_hide window=2\n"
       "  window_query window=2 out=x x=1\n"
       "  window_query window=2 out=shown visible=1\n"
       "  window_query window=3 out=none exists=1\n"
       "  window_query window=2 out=title title=1\n"
       "  wait frames=100\n"}});
  auto& p = headless(r);
  r.frame();
  // A window with a title and no size: 128 x 128 at (0, 0), shown.
  ASSERT_TRUE(p.window_exists(2));
  platform::WindowPlacement place;
  ASSERT_TRUE(p.window_placement(2, place));
  EXPECT_EQ(place.client_width, 128);
  EXPECT_EQ(place.client_height, 128);
  EXPECT_EQ(place.x, 0);
  EXPECT_TRUE(p.window_state(2).visible);
  EXPECT_EQ(p.window_state(2).title, "sub");
  EXPECT_EQ(r.engine->windows.existence[2], 1);
  r.frame();
  ASSERT_TRUE(p.window_placement(2, place));
  EXPECT_EQ(place.client_width, 320);
  EXPECT_EQ(place.client_height, 128);
  EXPECT_EQ(p.window_state(2).stacking, platform::Stacking::topmost);
  EXPECT_EQ(p.window_state(2).stacking_changes, 1);  // topmost never passes through "not topmost"
  EXPECT_EQ(p.window_state(2).flashes, 3);
  EXPECT_EQ(r.engine->windows.records[2].close_mode, 3);
  r.frame();
  EXPECT_EQ(r.error(), 0);
  const auto s = p.window_state(2);
  EXPECT_EQ(s.title, " ");  // an empty title shows as a single space
  EXPECT_EQ(s.stacking, platform::Stacking::bottom);
  EXPECT_EQ(s.stacking_changes, 3);  // "not topmost" first, then the bottom
  EXPECT_TRUE(s.minimized);
  EXPECT_FALSE(s.visible);
  EXPECT_EQ(r.integer("x"), 40);
  EXPECT_EQ(r.integer("shown"), 1);  // a hide leaves the show flag as it was
  EXPECT_EQ(r.integer("none"), 0);
  EXPECT_EQ(r.text("title"), " ");
}

struct RefusedCase {
  const char* line;
  int error;
  int close_mode;  // window 0's close mode afterwards
};

class WindowCommandRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(WindowCommandRefuses, ReportsAndKeepsTheRecord) {
  const RefusedCase& c = GetParam();
  test::ScriptRun r(std::map<std::string, std::string>{
      {"main.kts", std::string("*SYSTEM_START\n  ") + c.line + "\n  wait frames=100\n"}});
  r.run(3);
  EXPECT_EQ(r.error(), c.error);
  EXPECT_EQ(r.engine->windows.records[0].close_mode, c.close_mode);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowCommandRefuses,
    ::testing::Values(RefusedCase{"window window=0 close_mode=3", 101310, 1},
                      RefusedCase{"window window=0 close_mode=2 stacking=3", 101310, 1},
                      RefusedCase{"window window=0 close_mode=2", 0, 2},
                      // The range class of the window number refuses these before the handler.
                      RefusedCase{"window window=7 title=\"x\"", 101000, 1},
                      RefusedCase{"window window=-1 title=\"x\"", 101000, 1},
                      RefusedCase{"window window=3 x=4", 101320, 1},
                      RefusedCase{"window_hide window=0", 101330, 1},
                      RefusedCase{"window window=1 title=\"x\" layer_set=\"nothing/\"", 101250,
                                  1}));

TEST(WindowCommand, TitlesAreCutOnACharacterBoundary) {
  // 261 single bytes and then a two-byte character: the character does not fit in 262 bytes.
  std::string title(261, 'a');
  title += "\u3042";  // two bytes in Shift-JIS
  test::ScriptRun r(
      std::map<std::string, std::string>{{"main.kts", "*SYSTEM_START\n  window window=1 title=\"" +
                                                          title + "\"\n  wait frames=100\n"}});
  r.frame();
  EXPECT_EQ(r.error(), 0);
  EXPECT_EQ(r.engine->windows.records[1].title, std::string(261, 'a'));
}

TEST(WindowCommand, ALayerSetIsShownInItsWindow) {
  test::ScriptRun r(
      std::map<std::string, std::string>{{"main.kts",
                                          "*SYSTEM_START\n"
                                          "  window window=1 title=\"w1\" layer_set=\":W0/\"\n"
                                          "  wait frames=100\n"}});
  r.frame();
  EXPECT_EQ(r.error(), 0);
  EXPECT_EQ(r.engine->layers.window_sets[1], r.engine->layers.window_sets[0]);
}

// Full screen through the window command, one script step a frame, on a 1920 x 1080 monitor
// with a 640 x 480 game. Between the steps the desktop and the person act on windows 1..3 the
// way they can while the game covers the screen.
TEST(WindowCommand, FullScreenSavesTheSizesAndGivesBackTheOtherWindowsPlaces) {
  test::ScriptRun r(
      std::map<std::string, std::string>{{"main.kts",
                                          "global int shown_full = -1\n"
                                          "*SYSTEM_START\n"
                                          "  window window=1 title=\"one\" x=100 y=120\n"
                                          "  window window=2 title=\"two\" x=300 y=40\n"
                                          "  window window=3 title=\"three\" x=500 y=60\n"
                                          "  window_hide window=3\n"
                                          "  wait frames=1\n"
                                          "  window window=0 full_screen=1\n"
                                          "  wait frames=1\n"
                                          "  window window=0 full_screen=1\n"
                                          "  window window=1 picture_width=400\n"
                                          "  window_query window=0 out=shown_full full_screen=1\n"
                                          "  wait frames=1\n"
                                          "  window window=0 full_screen=0\n"
                                          "  wait frames=1\n"
                                          "  window window=0 full_screen=1\n"
                                          "  wait frames=1000\n"}});
  auto& p = headless(r);
  const PresentationState& pr = r.engine->windows.presentation;
  auto place = [&](int n) {
    platform::WindowPlacement w;
    EXPECT_TRUE(p.window_placement(n, w));
    return w;
  };
  struct Step {
    const char* what;
    std::function<void()> between;  // what happens on the desktop before the step
    bool full_screen;
    Size client, working, saved_client, saved_working;
    Size offset;
  };
  const Step steps[] = {
      {"windows 1..3 made, 3 hidden", [] {}, false, {640, 480}, {640, 480}, {}, {}, {0, 0}},
      {"entered", [] {}, true, {1920, 1080}, {1440, 1080}, {640, 480}, {640, 480}, {240, 0}},
      {"entering again does nothing; window 1 keeps its picture size",
       [&] {
         // The desktop pushes window 1 aside, the person minimises 2 and moves the hidden 3.
         p.move_window(1, 0, 0);
         p.minimize_window(2);
         p.move_window(3, 10, 10);
         // The window system gives window 0 another size: the saved sizes stay.
         p.set_window_size(0, 1600, 900);
         p.post_event({platform::Event::Type::resized, 0, 1600, 900});
         r.engine->pump_messages_while_paused();
       },
       true,
       {1600, 900},
       {1200, 900},
       {640, 480},
       {640, 480},
       {200, 0}},
      {"left", [] {}, false, {640, 480}, {640, 480}, {}, {}, {0, 0}},
      {"entered again", [] {}, true, {1920, 1080}, {1440, 1080}, {640, 480}, {640, 480}, {240, 0}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.between();
    ASSERT_EQ(r.frame(), 0);
    EXPECT_EQ(r.error(), 0);
    EXPECT_EQ(pr.full_screen, s.full_screen);
    EXPECT_EQ(p.full_screen(0), s.full_screen);
    EXPECT_EQ((Size{pr.client_width, pr.client_height}), s.client);
    EXPECT_EQ((Size{pr.working_width, pr.working_height}), s.working);
    EXPECT_EQ(pr.full_screen_saved_client, s.saved_client);
    EXPECT_EQ(pr.full_screen_saved_working, s.saved_working);
    EXPECT_EQ((Size{pr.offset_x, pr.offset_y}), s.offset);
    EXPECT_EQ(place(1).client_width, 128);
    // Only the shown windows are taken down while full screen.
    const auto& saved = pr.full_screen_placements;
    EXPECT_EQ(saved[1].saved, s.full_screen);
    EXPECT_EQ(saved[2].saved, s.full_screen);
    EXPECT_FALSE(saved[3].saved);
  }
  EXPECT_EQ(r.integer("shown_full"), 1);
  EXPECT_EQ(r.engine->windows.records[1].width, 128);
  // Leaving gave window 1 its place and 2 its normal state back; the hidden 3 stayed moved.
  EXPECT_EQ(pr.full_screen_placements[1], (SavedPlacement{true, 100, 120, 128, 128, false}));
  r.engine->set_full_screen(false);
  EXPECT_EQ(place(1).x, 100);
  EXPECT_EQ(place(1).y, 120);
  EXPECT_FALSE(p.window_minimized(2));
  EXPECT_EQ(place(3).x, 10);

  // Shutdown leaves full screen too.
  ASSERT_EQ(r.engine->set_full_screen(true), 1);
  r.engine->shutdown();
  EXPECT_FALSE(pr.full_screen);
  EXPECT_EQ(pr.full_screen_saved_client, Size{});
  EXPECT_EQ(pr.full_screen_saved_working, Size{});
}

// A window whose menu bar shows at the top of its client area has its picture below the strip:
// the mouse position the scripts read is shifted the same way, so the picture's top-left pixel
// reads (0, 0) and the strip lies outside the picture.
TEST(WindowCommand, TheMouseOfAWindowWithAMenuBarStartsBelowTheStrip) {
  test::ScriptRun r(std::map<std::string, std::string>{
      {"main.kts",
       "*SYSTEM_START\n"
       "  menu path=\"bar/\" text=\"bar\" z=1\n"
       "  menu path=\"bar/go\" text=\"&Go\" z=1 command=7\n"
       "  window window=1 title=\"one\" x=100 y=200 picture_width=160 picture_height=120\n"
       "  window window=1 menu_bar=\"bar/\"\n"
       "  wait frames=1000\n"}});
  auto& p = headless(r);
  r.frame();
  r.frame();  // the strip is laid out in the frame after the command
  ASSERT_EQ(r.error(), 0);
  EXPECT_EQ(p.picture_rect(1), (std::array<int, 4>{0, kMenuStripHeight, 160, 120}));
  WindowRecord& w1 = r.engine->windows.records[1];
  struct Case {
    int screen_x, screen_y;
    int x, y;
    bool outside;
  };
  const Case cases[] = {
      {100, 200 + kMenuStripHeight, 0, 0, false},                  // the picture's top-left pixel
      {100 + 159, 200 + kMenuStripHeight + 119, 159, 119, false},  // its bottom-right pixel
      {110, 205, 10, 5 - kMenuStripHeight, true},                  // on the strip
  };
  for (const Case& c : cases) {
    p.set_cursor(c.screen_x, c.screen_y);
    r.engine->input.sample(p, r.engine->windows);
    EXPECT_EQ(w1.mouse_x, c.x) << c.screen_y;
    EXPECT_EQ(w1.mouse_y, c.y) << c.screen_y;
    EXPECT_EQ(w1.mouse_outside != 0, c.outside) << c.screen_y;
  }
  // Without the bar the picture starts at the top again.
  r.engine->menus.bar_window = -1;
  r.frame();
  p.set_cursor(100, 200);
  r.engine->input.sample(p, r.engine->windows);
  EXPECT_EQ(w1.mouse_y, 0);
}

}  // namespace
}  // namespace kestro

// The window command, the hide command and the window query on the headless backend: windows
// 1..3 made on demand, the record and window state each step leaves, and the refused values.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestro

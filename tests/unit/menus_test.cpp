// The menu tree and its commands, built menus, and popup menus driven by input on the headless
// backend: the chosen item reaches the script as the menu command value.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "platform/headless/headless_platform.h"
#include "presentation/menu_build.h"
#include "presentation/menu_tree.h"
#include "shell/engine.h"
#include "tests/support/image_files.h"
#include "tests/support/script_run.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

// Operators 0 to 4 set, add, subtract, multiply and divide. The result is cut to 32 bits first and
// raised to at least 1 afterwards, so the order matters: 0x7FFFFFFF + 1 turns negative and ends as
// 1. Dividing by 0 keeps the old value (12 stays 12), while 5 / 10 gives 0 and so 1.
TEST(MenuZOrder, TheFloorFollowsTheCutForEveryOperator) {
  struct Case {
    uint8_t op;
    int64_t old_value, value, expected;
  };
  const Case cases[] = {
      {0, 5, 7, 7},          {0, 5, 0, 1},
      {0, 5, -3, 1},         {1, 5, 2, 7},
      {1, 5, -10, 1},        {2, 5, 9, 1},
      {2, 5, 2, 3},          {3, 1 << 16, 1 << 16, 1},  // 2^32: cut to 0, then floored
      {3, 3, 4, 12},         {4, 12, 4, 3},
      {4, 12, 0, 12},        {4, 5, 10, 1},
      {1, 0x7FFFFFFF, 1, 1},  // wraps to a negative 32-bit value
  };
  for (const Case& c : cases)
    EXPECT_EQ(menu_z_order(c.op, c.old_value, c.value), c.expected)
        << int(c.op) << " " << c.old_value << " " << c.value;
}

// The limit counts bytes, not characters. Two bytes of "a\x82\xa0" would end on a lead byte alone,
// so the cut drops it and returns one byte fewer than allowed.
TEST(MenuText, IsCutOnACharacterBoundary) {
  EXPECT_EQ(cut_sjis("abc", 2), "ab");
  EXPECT_EQ(cut_sjis("a\x82\xa0", 2), "a");
  EXPECT_EQ(cut_sjis("a\x82\xa0", 3), "a\x82\xa0");
}

TEST(MenuBuild, OrdersShowsGreysChecksAndSeparates) {
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors(stop);
  MenuTree tree(errors);
  // Returns the node so that a single line can create an item and then set its shown, enabled or
  // checked flag. A parent is added before its children.
  auto add = [&](const char* path, int kind, int64_t z, const char* text, int64_t id) {
    MenuNode* n = tree.create(path, kind, z, text);
    n->command_id = id;
    return n;
  };
  add("M0/bar", 1, 1, "bar", 0);
  add("M0/bar/b", 0, 2, "B", 2);
  // Created after B but with the lower z-order, so it must come first. Its id needs more than 16
  // bits, and the built table must still hold it whole.
  add("M0/bar/a", 0, 1, "A", 0x10001);
  add("M0/bar/line", 0, 2, "", 0);  // equal z-order: the newest comes last
  add("M0/bar/hidden", 0, 1, "H", 9)->shown = 0;
  add("M0/bar/grey", 0, 5, "G", 5)->enabled = 0;
  add("M0/bar/sub", 1, 6, "S", 6);
  add("M0/bar/sub/x", 0, 1, "X", 7)->checked = 1;
  add("M0/bar/empty", 1, 7, "E", 8);  // a submenu without children is a plain item
  MenuTable t;
  ASSERT_EQ(build_menu_bar(t, *tree.find("M0/bar", 1)), 0);
  // One table for the bar and one for "sub". The childless "empty" adds none.
  ASSERT_EQ(t.menus.size(), 2u);
  const auto& top = t.menus[0];
  // Seven children were added and the hidden one takes no row, which leaves six.
  ASSERT_EQ(top.size(), 6u);
  EXPECT_EQ(top[0].text, "A");
  EXPECT_EQ(top[0].id, 0x10001u);
  EXPECT_EQ(top[1].text, "B");
  // The empty text makes the row a separator, and a separator is greyed too although its node was
  // never disabled.
  EXPECT_TRUE(top[2].separator);
  EXPECT_TRUE(top[2].greyed);
  EXPECT_TRUE(top[3].greyed);
  // A submenu is named by its index in t.menus, so this item leads to menus[1]; -1 marks an item
  // that opens nothing.
  EXPECT_EQ(top[4].submenu, 1);
  EXPECT_EQ(top[5].submenu, -1);
  EXPECT_TRUE(t.menus[1][0].checked);

  // The wrapped form puts a menu with the single item "MENUSET" in front, which moves the bar's
  // own six rows from menus[0] to menus[1].
  MenuTable wrapped;
  ASSERT_EQ(build_wrapped_menu(wrapped, *tree.find("M0/bar", 1)), 0);
  EXPECT_EQ(wrapped.menus[0][0].text, "MENUSET");
  EXPECT_EQ(wrapped.menus[1].size(), 6u);
}

// Each pass nests one more submenu, 130 in all. A build that fails on depth returns -1 and leaves
// the table empty, so a caller never gets half a menu.
TEST(MenuBuild, ATreeDeeperThanTheTableStopsTheBuild) {
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors(stop);
  MenuTree tree(errors);
  std::string path = "M0";
  for (int i = 0; i < 130; ++i) {
    path += "/s";
    tree.create(path, 1, 1, "s");
  }
  MenuTable t;
  EXPECT_EQ(build_menu_bar(t, *tree.find("M0/s", 1)), -1);
  EXPECT_TRUE(t.empty());
}

// The variable with id 132 receives the chosen command. `seen` copies it once, after the popup has
// closed, and starts at -1 so that a chosen 0 differs from a script that never got there.
// Subtracting 9 from z-order 1 gives -8, which is floored to 1.
constexpr const char* kMenuScript =
    "system int chosen = 0 id=132\n"
    "global int seen = -1\n"
    "global int z = 0\n"
    "global int gone = -1\n"
    "global text caption = \"\"\n"
    "*SYSTEM_START\n"
    "  menu path=\"pop/\" text=\"pop\" z=1\n"
    "  menu path=\"pop/open\" text=\"&Open\" z=1 command=0x10011\n"
    "  menu path=\"pop/line\" text=\"\" z=2\n"
    "  menu path=\"pop/grey\" text=\"&Grey\" z=3 enabled=0 command=12\n"
    "  menu path=\"pop/more/\" text=\"&More\" z=4\n"
    "  menu path=\"pop/more/deep\" text=\"&Deep\" z=1 command=13\n"
    "  menu path=\"pop/open\" z-=9\n"
    "  menu_query out=z path=\"pop/open\" z=1\n"
    "  menu_query out=caption path=\"pop/open\" text=1\n"
    "  menu_query out=gone path=\"pop/none\" exists=1\n"
    "  menu_popup path=\"pop/\" switch=0\n"
    "  menu_popup path=\"nothing/\" switch=1\n"
    "  wait frames=1\n"
    "  menu_popup path=\"pop/\" switch=1\n"
    "  wait frames=1\n"
    "  seen = chosen\n"
    "  wait frames=1000\n";

class PopupMenuRun : public ::testing::Test {
 protected:
  // Leaves each test with the popup open. The cursor is placed before the first frame because the
  // popup opens where the cursor is.
  void SetUp() override {
    r = std::make_unique<test::ScriptRun>(
        std::map<std::string, std::string>{{"main.kts", kMenuScript}});
    p = &static_cast<platform::HeadlessPlatform&>(r->engine->platform());
    p->set_cursor(100, 100);
    r->frame();  // the tree, the queries and two popups that do nothing
    EXPECT_EQ(r->error(), 0);
    EXPECT_FALSE(p->popup(0).open);
    r->frame();  // the popup opens within this frame
  }
  // Runs one frame with the key down and one with it up, so that repeated presses of the same key,
  // such as three times down, count separately.
  void press(int vk) {
    p->set_key(vk, true);
    r->frame();
    p->set_key(vk, false);
    r->frame();
  }
  std::unique_ptr<test::ScriptRun> r;
  // Not owned: it points at the engine's platform and is valid only while `r` lives.
  platform::HeadlessPlatform* p = nullptr;
};

TEST_F(PopupMenuRun, TheTreeCommandsAnswer) {
  EXPECT_EQ(r->integer("z"), 1);  // lowered below 1 by a subtraction
  EXPECT_EQ(r->text("caption"), "&Open");
  // A query for a path that does not exist answers 0, which differs from the starting -1.
  EXPECT_EQ(r->integer("gone"), 0);
}

TEST_F(PopupMenuRun, OpensAtTheCursorAndTheKeysChooseThroughASubmenu) {
  const auto level = p->popup(0);
  ASSERT_TRUE(level.open);
  EXPECT_EQ(level.x, 100);
  EXPECT_EQ(level.y, 100);
  EXPECT_FALSE(level.pixels.empty());
  // Down: Open; down: Grey (the separator is skipped); down: More; right opens it.
  press(menu_keys::kDown);
  press(menu_keys::kDown);
  press(menu_keys::kDown);
  press(menu_keys::kRight);
  EXPECT_TRUE(p->popup(1).open);
  // No down key is needed first: opening the submenu with the right key has already selected its
  // only item, "Deep".
  press(menu_keys::kReturn);
  EXPECT_FALSE(p->popup(0).open);
  EXPECT_FALSE(p->popup(1).open);
  r->frame();
  EXPECT_EQ(r->integer("seen"), 13);
}

// The "&" in "&Open" makes O its key. The item's command is 0x10011, of which the script gets
// 0x10011 & 0xFFFF = 0x11.
TEST_F(PopupMenuRun, AMnemonicChoosesAndOnlyTheLow16BitsReachTheScript) {
  press('O');
  r->frame();
  EXPECT_EQ(r->integer("seen"), 0x11);
}

TEST_F(PopupMenuRun, AClickOnAnItemChoosesAndGreyedItemsDoNot) {
  const auto level = p->popup(0);
  // The greyed item is the third row (after a 20-pixel item and a 7-pixel separator).
  p->set_cursor(level.x + 30, level.y + 2 + 20 + 7 + 5);
  press(menu_keys::kLeftButton);
  EXPECT_TRUE(p->popup(0).open);
  p->set_cursor(level.x + 30, level.y + 2 + 5);
  press(menu_keys::kLeftButton);
  EXPECT_FALSE(p->popup(0).open);
  r->frame();
  EXPECT_EQ(r->integer("seen"), 0x11);
}

TEST_F(PopupMenuRun, EscapeOrAClickOutsideChoosesNothing) {
  // A leftover value from an earlier choice: the 0 seen below shows that a cancelled popup
  // replaces it instead of leaving it for the script.
  r->engine->windows.events.menu_command = 77;
  press(menu_keys::kEscape);
  EXPECT_FALSE(p->popup(0).open);
  r->frame();
  EXPECT_EQ(r->integer("seen"), 0);
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

// The example game's popup: a right click opens it at the cursor, a click on "Full screen"
// chooses it, and the script that sees the value switches full screen and checks the item.
TEST(ExampleGameMenus, ARightClickPopupTogglesFullScreen) {
  test::TempDir out;
  EngineOptions o;
  o.game_dir = test::copy_example_game(out);
  o.args = {"kestro", o.game_dir};
  platform::HeadlessOptions h;
  h.quiet_boxes = true;
  // The engine takes ownership on the next line; the raw pointer is kept to drive the input and
  // must not be used once the engine is gone.
  auto* p = new platform::HeadlessPlatform(h);
  Engine engine(std::move(o), std::unique_ptr<platform::Platform>(p));
  ASSERT_TRUE(engine.acquire_instance());
  ASSERT_TRUE(engine.startup());
  // Input is sampled before the engine's frame, so a key or cursor change made just before the
  // call counts in that same frame.
  auto frame = [&] {
    engine.input.sample(*p, engine.windows);
    return engine.frame();
  };
  for (int i = 0; i < 5; ++i) ASSERT_EQ(frame(), 0);
  EXPECT_EQ(engine.menus.bar_window, 0);
  EXPECT_EQ(engine.windows.presentation.menu_strip, kMenuStripHeight);
  EXPECT_EQ(p->window_state(0).strip_height, kMenuStripHeight);

  p->set_cursor(200, 150);
  p->set_key(menu_keys::kRightButton, true);
  // The press is given both as key state and as an event, and the pump delivers the event before
  // the next frame runs.
  p->post_event({platform::Event::Type::mouse_button, 0, 2});  // as a replayed right press
  engine.pump_messages_while_paused();
  ASSERT_EQ(frame(), 0);
  p->set_key(menu_keys::kRightButton, false);
  ASSERT_EQ(frame(), 0);
  const auto level = p->popup(0);
  ASSERT_TRUE(level.open);
  EXPECT_EQ(level.x, 200);
  p->set_cursor(level.x + 30, level.y + 8);
  // A frame with the cursor already over the item, before the button goes down.
  ASSERT_EQ(frame(), 0);
  p->set_key(menu_keys::kLeftButton, true);
  ASSERT_EQ(frame(), 0);
  p->set_key(menu_keys::kLeftButton, false);
  EXPECT_FALSE(p->popup(0).open);
  // The popup has closed, but the script still needs turns to read the value, switch full screen
  // and check the item.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(frame(), 0);
  EXPECT_TRUE(engine.windows.presentation.full_screen);
  EXPECT_EQ(engine.menus.tree.find("M0/popup/full", 0)->checked, 1);
  engine.shutdown();
}

}  // namespace
}  // namespace kestro

// A popup menu opened and chosen with real X input on the SDL backend: the pointer moves and the
// buttons go down through the XTest extension of the test's display, as a person's would, so the
// engine sees them the way it sees a person (the window's button events and the sampled pointer
// and button state). Run under xvfb-run; skipped without an X server.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "shell/engine.h"
#include "tests/support/script_fixture.h"
#include "tests/support/test_game.h"
#include "tests/x_input/x_pointer.h"

namespace kestro {
namespace {

// A right click asks for the popup; the item chosen is kept as the script saw it.
constexpr const char* kPopupScript =
    "system int chosen = 0 id=132\n"
    "system int button = 0 id=146\n"
    "global int seen = -1\n"
    "global int popups = 0\n"
    "*SYSTEM_START\n"
    "  menu path=\"pop/\" text=\"pop\" z=1\n"
    "  menu path=\"pop/first\" text=\"&First\" z=1 command=0x10011\n"
    "  menu path=\"pop/second\" text=\"&Second\" z=2 command=0x20042\n"
    "*LOOP\n"
    "  if button == 2\n"
    "    button = 0\n"
    "    popups += 1\n"
    "    menu_popup path=\"pop/\" switch=1\n"
    "  endif\n"
    "  if chosen != 0\n"
    "    seen = chosen\n"
    "    chosen = 0\n"
    "  endif\n"
    "  wait frames=1\n"
    "  goto LOOP\n";

class PopupUnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    // The run has no sound card; the engine's sound goes nowhere.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::string error;
    auto platform = platform::make_sdl_platform(&error);
    if (!platform || std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0)
      GTEST_SKIP() << "no X server (run under xvfb-run)";
    if (!pointer_.usable()) GTEST_SKIP() << "the X server has no XTest extension";

    game_.program = test::assemble({{"main.kts", kPopupScript}}, {"main.kts"});
    game_.write_all();
    EngineOptions o;
    o.game_dir = game_.dir.path();
    o.args = {"kestro", game_.dir.path()};
    engine_ = std::make_unique<Engine>(std::move(o), std::move(platform));
    ASSERT_TRUE(engine_->acquire_instance());
    ASSERT_TRUE(engine_->startup());
  }
  void TearDown() override {
    if (engine_) engine_->shutdown();
  }

  // Frames as the main loop runs them: the window's events, the input sample, the frame.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      engine_->pump_messages_while_paused();
      engine_->input.sample(engine_->platform(), engine_->windows);
      ASSERT_EQ(engine_->frame(), 0);
    }
  }
  // Runs frames until `done` holds, at most `limit` of them.
  bool frames_until(const std::function<bool()>& done, int limit = 120) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      frames(1);
    }
    return done();
  }
  int64_t integer(const std::string& name) const {
    for (const auto& d : game_.program.declarations)
      if (d.name == name)
        if (const VariableSlot* s = engine_->script.variables.slot(d.id)) return s->integers.at(0);
    ADD_FAILURE() << "no variable " << name;
    return 0;
  }

  test::XPointer pointer_;
  test::TestGame game_;
  std::unique_ptr<Engine> engine_;
};

// The popup's borderless window, once the engine has opened it.
SDL_Window* find_popup() {
  for (Uint32 id = 1; id < 256; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id))
      if (SDL_GetWindowFlags(w) & SDL_WINDOW_POPUP_MENU) return w;
  return nullptr;
}

TEST_F(PopupUnderX, ARightClickOpensThePopupAndAClickChoosesAnItem) {
  ASSERT_NO_FATAL_FAILURE(frames(3));
  platform::WindowPlacement place;
  ASSERT_TRUE(engine_->platform().window_placement(0, place));
  const int click_x = place.x + 100, click_y = place.y + 80;
  pointer_.move(click_x, click_y);
  ASSERT_NO_FATAL_FAILURE(frames(2));
  pointer_.button(3, true);
  ASSERT_NO_FATAL_FAILURE(frames(2));
  pointer_.button(3, false);

  SDL_Window* popup = nullptr;
  ASSERT_TRUE(frames_until([&] { return (popup = find_popup()) != nullptr; }))
      << "no popup opened after the right click";
  EXPECT_EQ(integer("popups"), 1);
  int px = 0, py = 0, pw = 0, ph = 0;
  SDL_GetWindowPosition(popup, &px, &py);
  SDL_GetWindowSize(popup, &pw, &ph);
  // It opens at the pointer, holding the scripts until a choice is made.
  EXPECT_EQ(px, click_x);
  EXPECT_EQ(py, click_y);
  EXPECT_EQ(integer("seen"), -1);

  // Two items of equal height: the second one's middle lies three quarters down.
  pointer_.move(px + pw / 2, py + ph * 3 / 4);
  ASSERT_NO_FATAL_FAILURE(frames(2));
  pointer_.button(1, true);
  ASSERT_NO_FATAL_FAILURE(frames(2));
  pointer_.button(1, false);
  ASSERT_TRUE(frames_until([&] { return integer("seen") != -1; }));
  // The script sees the low 16 bits of the item's command id.
  EXPECT_EQ(integer("seen"), 0x42);
  EXPECT_EQ(find_popup(), nullptr);
}

}  // namespace
}  // namespace kestro

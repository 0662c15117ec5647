// The SDL backend's window calls on a real X server (run under xvfb-run); skipped without one.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "graphics/font_list.h"
#include "graphics/text_renderer.h"
#include "platform/platform.h"
#include "presentation/control_canvas.h"
#include "presentation/text_dialog.h"

namespace kestro {
namespace {

// Takes events until the window has the expected client size or a second has passed.
bool settle(platform::Platform& p, int w, int h) {
  std::vector<platform::Event> events;
  for (int i = 0; i < 100; ++i) {
    p.poll_events(events);
    platform::WindowPlacement place;
    if (p.window_placement(0, place) && place.client_width == w && place.client_height == h)
      return true;
    SDL_Delay(10);
  }
  return false;
}

// Each platform quits only the SDL subsystems it started: one going away leaves the other's
// windows working.
TEST(SdlWindow, TwoPlatformsInOneProcess) {
  std::string error;
  auto first = platform::make_sdl_platform(&error);
  // Like the test below, only on a real X server (the run under Xvfb, where the display
  // libraries' caches are not counted as leaks).
  if (!first || std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) GTEST_SKIP() << "no X server";
  auto second = platform::make_sdl_platform(&error);
  ASSERT_NE(second, nullptr) << error;
  first.reset();
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  platform::WindowDesc d;
  d.width = 320;
  d.height = 200;
  ASSERT_TRUE(second->create_window(d)) << SDL_GetError();
  std::vector<uint32_t> picture(size_t(320) * 200, 0xFF000000u);
  second->present(0, picture.data(), 320, 200, 320 * 4);
  second.reset();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST(SdlWindow, MonitorFullScreenShapeAndCursorOnX11) {
  std::string error;
  auto p = platform::make_sdl_platform(&error);
  if (!p || std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) GTEST_SKIP() << "no X server";
  platform::WindowDesc d;
  d.width = 640;
  d.height = 480;
  d.visible = true;
  ASSERT_TRUE(p->create_window(d));
  platform::MonitorInfo m;
  ASSERT_TRUE(p->window_monitor(0, m));
  EXPECT_GT(m.width, 0);
  EXPECT_LE(m.work_width, m.width);

  ASSERT_TRUE(p->set_full_screen(0, true));
  EXPECT_TRUE(settle(*p, m.width, m.height));
  std::vector<uint32_t> picture(size_t(640) * 480, 0xFF336699u);
  p->set_picture_rect(0, 10, 20, 600, 400);
  p->present(0, picture.data(), 640, 480, 640 * 4);
  ASSERT_TRUE(p->set_full_screen(0, false));
  EXPECT_TRUE(settle(*p, 640, 480));

  // The first shape makes the window again as a shaped window; it keeps working.
  std::vector<uint8_t> mask(size_t(640) * 480, 1);
  for (int y = 200; y < 280; ++y) std::memset(&mask[size_t(y) * 640 + 280], 0, 80);
  EXPECT_TRUE(p->set_window_shape(0, mask.data(), 640, 480)) << SDL_GetError();
  platform::WindowPlacement place;
  ASSERT_TRUE(p->window_placement(0, place));
  EXPECT_EQ(place.client_width, 640);
  p->set_picture_rect(0, 0, 0, 0, 0);
  p->present(0, picture.data(), 640, 480, 640 * 4);

  std::vector<uint8_t> cursor(size_t(8) * 8 * 4, 0xFF);
  EXPECT_TRUE(p->set_cursor_image(cursor.data(), 8, 8, 7, 7));
}

// The dialog window's events go to the dialog's queue (typing, keys with their modifiers, clicks
// at their place, the close box), never to the engine's pump; a control over window 0 shows at
// once over the last picture.
TEST(SdlWindow, DialogWindowEventsAndControlsOnX11) {
  std::string error;
  auto p = platform::make_sdl_platform(&error);
  if (!p || std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) GTEST_SKIP() << "no X server";
  platform::WindowDesc d;
  d.width = 320;
  d.height = 200;
  d.visible = true;
  ASSERT_TRUE(p->create_window(d));
  ASSERT_TRUE(p->dialog_windows());
  ASSERT_TRUE(p->open_dialog("Dialog under test", 300, 120));
  SDL_Window* dialog = nullptr;
  for (Uint32 id = 1; id < 256 && !dialog; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id))
      if (std::strcmp(SDL_GetWindowTitle(w), "Dialog under test") == 0) dialog = w;
  ASSERT_NE(dialog, nullptr);
  p->set_text_input(platform::kDialogWindow, true, 10, 10, 200, 24);
  EXPECT_TRUE(SDL_IsTextInputActive());

  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = SDL_GetWindowID(dialog);
  std::strcpy(e.text.text, "名");
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_KEYDOWN;
  e.key.windowID = SDL_GetWindowID(dialog);
  e.key.keysym.scancode = SDL_SCANCODE_RETURN;
  e.key.keysym.mod = KMOD_LSHIFT;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = SDL_GetWindowID(dialog);
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 12;
  e.button.y = 34;
  SDL_PushEvent(&e);

  std::vector<platform::Event> main_events;
  p->poll_events(main_events);
  for (const auto& m : main_events) EXPECT_NE(m.window, platform::kDialogWindow);
  std::vector<platform::Event> events;
  for (int i = 0; i < 20 && events.size() < 3; ++i) p->dialog_events(events, 20);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].type, platform::Event::Type::text_input);
  EXPECT_EQ(events[0].text, "名");
  EXPECT_EQ(events[1].type, platform::Event::Type::key_down);
  EXPECT_EQ(events[1].a, 0x0D);
  EXPECT_EQ(events[1].b, 1) << "shift";
  EXPECT_EQ(events[2].type, platform::Event::Type::mouse_button);
  EXPECT_EQ(events[2].x, 12);
  EXPECT_EQ(events[2].y, 34);
  p->set_text_input(platform::kDialogWindow, false, 0, 0, 0, 0);
  EXPECT_FALSE(SDL_IsTextInputActive());
  p->close_dialog();

  p->set_read_back(true);
  std::vector<uint32_t> picture(size_t(320) * 200, 0xFF000000u);
  p->present(0, picture.data(), 320, 200, 320 * 4);
  std::vector<uint32_t> control(size_t(20) * 10, 0xFFFFFFFFu);
  p->present_control(0, control.data(), 20, 10, 30, 40);
  std::vector<uint8_t> shown;
  int w = 0, h = 0;
  ASSERT_TRUE(p->read_presented(0, shown, w, h));
  ASSERT_EQ(w, 320);
  auto pixel = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, &shown[(size_t(y) * size_t(w) + size_t(x)) * 4], 4);
    return v & 0xFFFFFFu;
  };
  EXPECT_EQ(pixel(35, 45), 0xFFFFFFu);
  EXPECT_EQ(pixel(25, 45), 0u);
}

// The input box in its window, end to end: typing and Return answer it. The events wait in SDL's
// queue for the dialog's window, which gets the next window number.
TEST(SdlWindow, TheInputBoxAnswersTypingOnX11) {
  std::string error;
  auto p = platform::make_sdl_platform(&error);
  if (!p || std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) GTEST_SKIP() << "no X server";
  platform::WindowDesc d;
  d.title_utf8 = "Game window under test";
  ASSERT_TRUE(p->create_window(d));
  Uint32 main_id = 0;
  for (Uint32 id = 1; id < 256 && !main_id; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id))
      if (std::strcmp(SDL_GetWindowTitle(w), "Game window under test") == 0) main_id = id;
  ASSERT_NE(main_id, 0u);
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = main_id + 1;
  std::strcpy(e.text.text, "入力");
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_KEYDOWN;
  e.key.windowID = main_id + 1;
  e.key.keysym.scancode = SDL_SCANCODE_RETURN;
  SDL_PushEvent(&e);
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  graphics::FontList fonts = graphics::FontList::installed();
  graphics::TextRenderer text(fonts, errors);
  ControlCanvas canvas(text);
  platform::TextRequest r;
  r.caption = "Input";
  r.prompt = "Name?";
  r.initial = "A";
  r.cancel_button = false;
  EXPECT_EQ(run_text_dialog(*p, canvas, r), "A入力");
}

}  // namespace
}  // namespace kestro

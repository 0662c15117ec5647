// Full screen and monitor tracking of the main window. Full screen covers the monitor that holds
// the window with a borderless window of the monitor's size (the display mode stays as it is) and
// letter-boxes the picture; leaving gives back the sizes of the moment of entry and the places of
// the game's other windows.
#include "shell/engine.h"

namespace kestro {

void Engine::track_monitor() {
  platform::MonitorInfo m;
  if (!main_window_created_ || !platform_->window_monitor(0, m)) return;
  auto& pr = windows.presentation;
  pr.monitor = m.number;
  pr.screen_x = m.x;
  pr.screen_y = m.y;
  pr.screen_width = m.width;
  pr.screen_height = m.height;
  pr.work_x = m.work_x;
  pr.work_y = m.work_y;
  pr.work_width = m.work_width;
  pr.work_height = m.work_height;
}

namespace {
// Puts the cursor at the centre of the monitor that holds the main window.
void centre_cursor(platform::Platform& platform, const PresentationState& pr) {
  platform::WindowPlacement place;
  if (!platform.window_placement(0, place)) return;
  platform.warp_cursor(0, pr.screen_x + pr.screen_width / 2 - place.x,
                       pr.screen_y + pr.screen_height / 2 - place.y);
}

// A window that takes a whole monitor can make the desktop push other windows aside (or the
// person moves them while the game covers the screen): windows 1..3 that are shown and titled
// are taken down on entry and get their place, size and minimised state back on leaving.
void save_placements(platform::Platform& platform, Windows& windows) {
  auto& saved = windows.presentation.full_screen_placements;
  saved = {};
  for (size_t n = 1; n < 4; ++n) {
    const WindowRecord& w = windows.records[n];
    platform::WindowPlacement place;
    if (windows.existence[n] != 1 || w.title.empty() || !platform.window_visible(int(n)) ||
        !platform.window_placement(int(n), place))
      continue;
    saved[n] = {true,
                place.x,
                place.y,
                place.client_width,
                place.client_height - w.strip,
                platform.window_minimized(int(n))};
  }
}

void restore_placements(platform::Platform& platform, Windows& windows) {
  auto& saved = windows.presentation.full_screen_placements;
  for (size_t n = 1; n < 4; ++n) {
    const SavedPlacement& s = saved[n];
    platform::WindowPlacement place;
    if (!s.saved || windows.existence[n] != 1 || !platform.window_placement(int(n), place))
      continue;
    const int i = int(n);
    if (!s.minimized && platform.window_minimized(i)) platform.restore_window(i);
    if (place.x != s.x || place.y != s.y) platform.set_window_position(i, s.x, s.y);
    // The strip is the one the window has now: a menu bar given or taken while full screen
    // stays as the scripts left it.
    const int height = s.height + windows.records[n].strip;
    if (place.client_width != s.width || place.client_height != height)
      platform.set_window_size(i, s.width, height);
    if (s.minimized && !platform.window_minimized(i)) platform.minimize_window(i);
  }
  saved = {};
}
}  // namespace

int Engine::set_full_screen(bool on) {
  auto& pr = windows.presentation;
  if (pr.full_screen == on || !main_window_created_) return 0;
  // The menu bar's strip leaves the client area while full screen (it shows over the picture);
  // the normal window gets it back after leaving.
  pr.menu_strip = 0;
  if (on) {
    pr.full_screen = true;
    track_monitor();
    save_placements(*platform_, windows);
    pr.full_screen_saved_client = {pr.client_width, pr.client_height};
    pr.full_screen_saved_working = {pr.working_width, pr.working_height};
    pr.client_width = pr.screen_width;
    pr.client_height = pr.screen_height;
    fit_picture_to_client();
    if (!platform_->set_full_screen(0, true)) {
      // The window system refused: back to the normal window; the run goes on.
      pr.full_screen = false;
      pr.client_width = pr.full_screen_saved_client.width;
      pr.client_height = pr.full_screen_saved_client.height;
      pr.working_width = pr.full_screen_saved_working.width;
      pr.working_height = pr.full_screen_saved_working.height;
      pr.offset_x = pr.offset_y = 0;
      pr.full_screen_saved_client = pr.full_screen_saved_working = {};
      restore_placements(*platform_, windows);
      allocate_working_frame();
      errors.report_error(105210, false);
      return 1;
    }
    track_monitor();
    centre_cursor(*platform_, pr);
    return 1;
  }

  platform_->show_menu_strip(false);
  input.menu_strip_shown = false;
  // A window maximised before full screen comes back restored, with the sizes it had before it
  // was maximised; otherwise with the sizes of the moment of entry.
  Size client = pr.full_screen_saved_client, working = pr.full_screen_saved_working;
  if (pr.maximized) {
    client = pr.maximize_saved_client;
    working = pr.maximize_saved_working;
    pr.maximize_saved_client = pr.maximize_saved_working = {};
  }
  pr.full_screen_saved_client = pr.full_screen_saved_working = {};
  pr.client_width = client.width;
  pr.client_height = client.height;
  pr.working_width = working.width;
  pr.working_height = working.height;
  pr.offset_x = pr.offset_y = 0;
  pr.full_screen = false;
  pr.maximized = false;
  platform_->set_full_screen(0, false);
  platform_->maximize_window(0, false);
  if (!state.stop.load()) platform_->set_window_size(0, client.width, client.height);
  restore_placements(*platform_, windows);
  allocate_working_frame();
  track_monitor();
  centre_cursor(*platform_, pr);
  return 1;
}

}  // namespace kestro

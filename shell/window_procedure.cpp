// The window procedure: turns the platform's window events into the values scripts read, and
// carries out the close modes. It never calls script code.
#include <sys/stat.h>

#include "base/sjis.h"
#include "shell/engine.h"

namespace kestro {

void Engine::frame_window_housekeeping() {
  std::lock_guard lock(input_lock_);
  input.update(*platform_, windows, platform_->now_ms());
  update_menu_strip();
  dispatch.update_pause_state();
  update_sound_activity();
  const auto& pr = windows.presentation;
  entry_box.show(*platform_, controls, pr.offset_x, pr.offset_y);
}

void Engine::update_sound_activity() {
  sound.set_activity(windows.records[0].active != 0, dispatch.paused(), dispatch.run_in_background);
}

void Engine::update_menu_strip() {
  // While full screen the menu bar lives on a strip at the top that shows while the mouse is
  // over it; hiding it marks the picture under it for a redraw.
  const auto& pr = windows.presentation;
  if (!pr.full_screen) return;
  platform::WindowPlacement place;
  if (!platform_->window_placement(0, place)) return;
  const bool over = input.cursor_screen_y() - place.y < kMenuStripHeight;
  const bool show = over && !windows.records[0].menu_name.empty();
  if (show == input.menu_strip_shown) return;
  input.menu_strip_shown = show;
  platform_->show_menu_strip(show);
  if (!show && layers.window_sets[0]) layers.mark_whole(layers.window_sets[0]);
}

void Engine::close_window(int index) {
  windows.existence[size_t(index)] = -1;
  windows.records[size_t(index)].has_window = false;
  windows.records[size_t(index)].active = 0;
  platform_->destroy_window(index);
  if (index == 0) main_window_created_ = false;
}

void Engine::handle_event(const platform::Event& e) {
  using T = platform::Event::Type;
  if (e.window < 0 || e.window >= 4) return;
  WindowRecord& w = windows.records[size_t(e.window)];
  auto& ev = windows.events;
  // The text-entry box takes typing, its keys and clicks on it first, as a child window of the
  // system would: what it takes is not a message of window 0 (the key table still sees keys).
  if (entry_box.handle(e, *platform_, windows.presentation.offset_x, windows.presentation.offset_y))
    return;
  switch (e.type) {
    case T::quit:
      state.stop.store(1);
      quit_ = true;
      break;
    case T::close_request:
      on_close_request(e.window);
      break;
    case T::activated:
      w.active = 1;
      if (e.window == 0) state.window_active = true;
      break;
    case T::deactivated:
      w.active = 0;
      if (e.window == 0) state.window_active = false;
      break;
    case T::minimized:
      w.active = 0;
      break;
    case T::resized:
      on_resized(e.window, e.a, e.b);
      break;
    case T::maximized:
      on_maximized(e.window);
      break;
    case T::restored:
      on_restored(e.window);
      break;
    case T::moved:
      if (e.window == 0) track_monitor();
      break;
    case T::raise_request:
      platform_->raise_window(0);
      break;
    case T::key_down:
      ev.last_key = e.a;
      break;
    case T::mouse_button:
      ev.mouse_button = e.a;
      break;
    case T::touch:
      ev.mouse_button = 1;
      input.touch_countdown = 2;
      break;
    case T::mouse_moved:
      ev.mouse_moved = 0x80;
      break;
    case T::wheel:
      ev.wheel = int16_t(e.a);
      break;
    case T::maximize_request:
      ev.maximize_request = e.window + 1;
      break;
    case T::menu_command:
      ev.menu_command = e.a;
      ev.menu_companion = 0;
      break;
    case T::dropped_file:
      on_dropped_file(e.text);
      break;
    default:
      break;
  }
}

void Engine::on_close_request(int index) {
  WindowRecord& w = windows.records[size_t(index)];
  // Mode 0 leaves the close to the scripts; a script that does not yield could never look, so
  // then the close ends the run as mode 2 does.
  switch (in_long_turn_ && w.close_mode == 0 ? 2 : w.close_mode) {
    case 0:
      windows.events.close_request = 1;
      return;
    case 1: {
      state.modal_box.store(1);
      auto answer = message_box(config.caption, utf8_to_sjis("終了します。よろしいですか？"),
                                platform::BoxButtons::yes_no);
      state.modal_box.store(0);
      if (answer != platform::BoxAnswer::yes) return;
      break;
    }
    default:
      break;
  }
  if (w.close_mode != 3) state.stop.store(1);
  close_window(index);
  // Destroying a window ends the run unless its close mode keeps the others going.
  if (w.close_mode != 3) quit_ = true;
}

void Engine::on_resized(int index, int width, int height) {
  WindowRecord& w = windows.records[size_t(index)];
  auto& pr = windows.presentation;
  if (index != 0 || width <= 0 || height <= 0) return;
  // A size the window no longer has is stale (it was maximised, restored or made full screen
  // since): a later event carries the current one.
  platform::WindowPlacement place;
  if (platform_->window_placement(0, place) &&
      (place.client_width != width || place.client_height != height))
    return;
  if (pr.full_screen || pr.maximized) {
    // The window system decides the size of a maximised or full-screen window; the picture is
    // fitted into whatever client area it gave.
    if (width != pr.client_width || height != pr.client_height) {
      pr.client_width = width;
      pr.client_height = height;
      fit_picture_to_client();
    }
    return;
  }
  // A normal main window keeps the game's aspect ratio: the height follows the width, or the
  // width the height, within the screen. The menu bar's strip is not part of the picture.
  const int strip = pr.menu_strip;
  const Size fitted = fit_client_to_aspect({width, height - strip}, {w.width, w.height},
                                           {pr.screen_width, pr.screen_height - strip});
  if (fitted.width <= 0 || fitted.height <= 0 || fitted.width > 8192) return;
  if (fitted != Size{width, height - strip})
    platform_->set_window_size(0, fitted.width, fitted.height + strip);
  pr.client_width = pr.working_width = fitted.width;
  pr.client_height = pr.working_height = fitted.height;
  pr.offset_x = 0;
  pr.offset_y = strip;
}

void Engine::on_maximized(int index) {
  windows.events.maximize_request = index + 1;
  if (!windows.records[size_t(index)].maximize_allowed) {
    platform_->maximize_window(index, false);  // refused, but the request was raised
    return;
  }
  auto& pr = windows.presentation;
  if (index != 0 || pr.full_screen || pr.maximized) return;
  pr.maximized = true;
  pr.maximize_saved_client = {pr.client_width, pr.client_height};
  pr.maximize_saved_working = {pr.working_width, pr.working_height};
  platform::WindowPlacement place;
  if (platform_->window_placement(0, place) && place.client_width > 0 && place.client_height > 0) {
    pr.client_width = place.client_width;
    pr.client_height = place.client_height;
  }
  fit_picture_to_client();
}

void Engine::on_restored(int index) {
  auto& pr = windows.presentation;
  if (index != 0 || pr.full_screen || !pr.maximized) return;
  pr.maximized = false;
  pr.client_width = pr.maximize_saved_client.width;
  pr.client_height = pr.maximize_saved_client.height;
  pr.working_width = pr.maximize_saved_working.width;
  pr.working_height = pr.maximize_saved_working.height;
  pr.offset_x = 0;
  pr.offset_y = pr.menu_strip;
  pr.maximize_saved_client = pr.maximize_saved_working = {};
  allocate_working_frame();
}

void Engine::on_dropped_file(const std::string& utf8_path) {
  // Each drop replaces the list; a folder's name ends with a backslash.
  std::string name = replace_sjis_char(utf8_to_sjis(utf8_path), '/', '\\');
  struct stat st;
  if (stat(utf8_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) name += '\\';
  input.set_dropped_files({name});
}

}  // namespace kestro

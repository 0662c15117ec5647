// The window procedure: turns the platform's window events into the values scripts read, and
// carries out the close modes. It never calls script code.
#include <sys/stat.h>

#include "base/sjis.h"
#include "shell/engine.h"

namespace kestro {

void Engine::frame_window_housekeeping() {
  std::lock_guard lock(input_lock_);
  input.update(*platform_, windows, platform_->now_ms());
  dispatch.update_pause_state();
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
  switch (e.type) {
    case T::quit:
      state.stop.store(1);
      quit_ = true;
      break;
    case T::close_request: {
      switch (w.close_mode) {
        case 0:
          ev.close_request = 1;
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
      close_window(e.window);
      // Destroying a window ends the run unless its close mode keeps the others going.
      if (w.close_mode != 3) quit_ = true;
      break;
    }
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
    case T::resized: {
      auto& pr = windows.presentation;
      if (e.window != 0 || pr.full_screen || pr.maximized || e.a <= 0 || e.b <= 0) break;
      // A normal main window keeps the game's aspect ratio: the height follows the width, or
      // the width the height, within the screen.
      const Size fitted = fit_client_to_aspect({e.a, e.b}, {w.width, w.height},
                                               {pr.screen_width, pr.screen_height});
      if (fitted.width <= 0 || fitted.height <= 0 || fitted.width > 8192) break;
      if (fitted != Size{e.a, e.b}) platform_->set_window_size(0, fitted.width, fitted.height);
      pr.client_width = pr.working_width = fitted.width;
      pr.client_height = pr.working_height = fitted.height;
      break;
    }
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
    case T::dropped_file: {
      // Each drop replaces the list; a folder's name ends with a backslash.
      std::string name = replace_sjis_char(utf8_to_sjis(e.text), '/', '\\');
      struct stat st;
      if (stat(e.text.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) name += '\\';
      input.set_dropped_files({name});
      break;
    }
    default:
      break;
  }
}

}  // namespace kestro

/*
 * Turns one input snapshot per frame into key counters and a mouse position for each window.
 * sample() must run first: it writes the raw states and positions that update() then corrects for
 * the mouse and steps into counters. Joysticks are read in update() itself and share the same key
 * table. The cursor logic reads the fresh counters and leaves a show or hide request, which
 * update() carries out at its end; the commands leave theirs the same way.
 */
#include "presentation/input.h"

#include <algorithm>

namespace kestro {

// Down, down, up, up gives 1, 2, -1, -2. A key that was never pressed counts down from 0 as well.
void Input::step(KeyEntry& k, bool down) {
  if (k.state == 0) {
    if (down) {
      k.counter = 1;
      ++k.presses;
      k.state = 2;
    } else {
      --k.counter;
    }
  } else if (down) {
    ++k.counter;
  } else {
    k.counter = -1;
    k.state = 0;
  }
}

// Codes 1 to 7 are absent because update() steps them with the mouse; a code listed twice would
// advance twice per frame.
const std::vector<int>& Input::sampled_keys() {
  static const std::vector<int> keys = [] {
    std::vector<int> k = {8, 9, 13, 27, 44, 144, 145, 226};
    auto range = [&](int a, int b) {
      for (int i = a; i <= b; ++i) k.push_back(i);
    };
    range(16, 19);
    range(32, 40);
    range(45, 57);
    range(65, 90);
    range(96, 135);
    range(160, 165);
    range(186, 192);
    range(219, 222);
    std::sort(k.begin(), k.end());
    return k;
  }();
  return keys;
}

void Input::count_joysticks(platform::Platform& platform) {
  // The limit keeps the table in bounds: 16 joysticks of 36 entries from 384 end at 960, below
  // 1024.
  joystick_count = std::min(platform.joystick_count(), kMaxJoysticks);
}

void Input::sample(platform::Platform& platform, Windows& windows) {
  active_window_ = -1;
  for (int i = 0; i < 4; ++i)
    if (windows.records[size_t(i)].active) {
      active_window_ = i;
      break;
    }
  // Without an active window all keys read as up, so held ones are released at the next step; the
  // mouse positions keep their last values.
  if (active_window_ < 0) {
    for (auto& k : keys) k.raw = 0;
    return;
  }
  platform::InputSnapshot snap;
  platform.sample_input(snap);
  for (int i = 0; i < 256; ++i) keys[size_t(i)].raw = snap.keys[size_t(i)];
  // Set to 3, this presses key 1 in the third sample that has an active window.
  if (touch_countdown > 0) {
    if (touch_countdown == 1) keys[1].raw = 0x80;
    --touch_countdown;
  }
  mouse_x_screen_ = snap.cursor_x;
  mouse_y_screen_ = snap.cursor_y;
  const auto& pr = windows.presentation;
  for (int i = 0; i < 4; ++i) {
    WindowRecord& w = windows.records[size_t(i)];
    platform::WindowPlacement place;
    if (!w.has_window || !platform.window_placement(i, place)) {
      w.mouse_x = w.mouse_y = 0;
      w.mouse_outside = w.mouse_far_outside = 1;
      continue;
    }
    int x = snap.cursor_x - place.x, y = snap.cursor_y - place.y;
    // Window 0 shows its picture scaled and offset. With offset 100, working width 1600 and game
    // width 800, window x 900 becomes (900 - 100) * 800 / 1600 = 400.
    if (i == 0 && pr.working_width > 0 && pr.working_height > 0) {
      x = int(int64_t(x - pr.offset_x) * w.width / pr.working_width);
      y = int(int64_t(y - pr.offset_y) * w.height / pr.working_height);
    } else if (i != 0) {
      y -= w.strip;  // the menu bar's strip sits above the picture
    }
    w.mouse_x = x;
    w.mouse_y = y;
    const bool outside = x < 0 || y < 0 || x >= w.width || y >= w.height;
    // The band is the border around the scaled picture, in game pixels. An offset of 100 at that
    // scale gives 50, so x from -50 to 849 is outside the picture but not far outside.
    bool in_band = false;
    if (i == 0 && pr.working_width > 0 && pr.working_height > 0) {
      const int e = int(int64_t(pr.offset_x) * w.width / pr.working_width);
      const int f = int(int64_t(pr.offset_y) * w.height / pr.working_height);
      in_band = x >= -e && y >= -f && x < e + w.width && y < f + w.height;
    }
    w.mouse_outside = outside;
    w.mouse_far_outside = outside && !in_band;
  }
}

void Input::update(platform::Platform& platform, Windows& windows, uint32_t now) {
  auto& ev = windows.events;
  if (mouse_on) {
    const bool far_outside =
        active_window_ >= 0 && windows.records[size_t(active_window_)].mouse_far_outside;
    if (active_window_ >= 0 && far_outside) {
      // A press that starts outside the window is ignored; a button already held stays held.
      for (int k : {1, 2, 4, 5, 6, 7})
        if (keys[size_t(k)].counter <= 0) keys[size_t(k)].raw = 0;
    } else if (active_window_ >= 0) {
      // A wheel turn becomes a press of key 5 or 6 for this frame, as the next sample overwrites
      // raw.
      if (ev.wheel > 0)
        keys[5].raw = 0x80;
      else if (ev.wheel < 0)
        keys[6].raw = 0x80;
      keys[7].raw = ev.mouse_moved;
    }
    for (int k = 1; k <= 7; ++k) step(keys[size_t(k)], keys[size_t(k)].raw & 0x80);
  }
  // Cleared even when the mouse is off, so old events do not show up once it is switched on again.
  ev.mouse_moved = 0;
  ev.wheel = 0;
  if (keyboard_on) {
    bool any = false;
    for (int k : sampled_keys()) {
      const bool down = keys[size_t(k)].raw & 0x80;
      any = any || down;
      step(keys[size_t(k)], down);
    }
    // Key 0 stands for any sampled key; pressing a second key while one is held does not restart
    // its count.
    step(keys[0], any);
  }
  if (joystick_on && joystick_count > 0) {
    for (int j = 0; j < joystick_count; ++j) {
      platform::JoystickReading r;
      joystick_connected[size_t(j)] = platform.read_joystick(j, r);
      // A failed read keeps the last reading, and the entries are still stepped from it.
      if (joystick_connected[size_t(j)]) joystick[size_t(j)] = r;
      const auto& p = joystick[size_t(j)];
      KeyEntry* base = &keys[size_t(kJoystickBase + kJoystickStride * j)];
      // An axis at exactly 0x7FFF presses neither direction. Four directions and 32 buttons fill
      // the stride of 36.
      base[0].raw = p.y < 0x7FFF ? 0x80 : 0;
      base[1].raw = p.y >= 0x8000 ? 0x80 : 0;
      base[2].raw = p.x < 0x7FFF ? 0x80 : 0;
      base[3].raw = p.x >= 0x8000 ? 0x80 : 0;
      for (int b = 0; b < 32; ++b) base[4 + b].raw = (p.buttons >> b) & 1 ? 0x80 : 0;
      for (int k = 0; k < kJoystickStride; ++k) step(base[k], base[k].raw & 0x80);
    }
  }
  cursor_idle(windows, now);
  if (show_request == 1)
    platform.show_cursor(true);
  else if (show_request == 2)
    platform.show_cursor(false);
  show_request = 0;
}

void Input::cursor_idle(Windows& windows, uint32_t now) {
  if (auto_hide && !idle_timer_running) {
    idle_timer_running = true;
    idle_start = now;
  }
  // The timer keeps running after hiding, which tells a cursor hidden by idling from one hidden by
  // command.
  if (idle_timer_running && idle_start + idle_time_ms < now && cursor_shown) {
    show_request = 2;
    cursor_shown = false;
  }
  if (!auto_hide) return;
  const auto held = [&](int k) { return keys[size_t(k)].counter > 0; };
  const bool wake =
      windows.records[0].mouse_far_outside || menu_strip_shown || (held(7) && wake_on_move) ||
      ((held(1) || held(2) || held(4)) && wake_on_click) || ((held(5) || held(6)) && wake_on_wheel);
  // Stopping the timer makes the next call start it afresh, so the idle time counts from the last
  // activity.
  if (wake) {
    idle_timer_running = false;
    if (!cursor_shown) {
      show_request = 1;
      cursor_shown = true;
    }
  }
}

void Input::command_mouse_cursor(platform::Platform& platform, Windows& windows,
                                 const CursorParameters& p, uint32_t now) {
  if (p.mode) {
    switch (*p.mode) {
      case 0:
        if (cursor_shown) show_request = 2;
        cursor_shown = false;
        idle_timer_running = false;
        auto_hide = false;
        break;
      case 1:
        // A cursor hidden by mode 0 is shown again, but one hidden by idling stays hidden until
        // something wakes it.
        if (!cursor_shown && !idle_timer_running) {
          show_request = 1;
          cursor_shown = true;
        }
        auto_hide = true;
        break;
      case 2:
        if (!cursor_shown) show_request = 1;
        cursor_shown = true;
        idle_timer_running = false;
        auto_hide = false;
        break;
      default:
        break;
    }
    cursor_mode = int(*p.mode);
  }
  if (p.idle_time) idle_time_ms = uint32_t(std::max<int64_t>(0, *p.idle_time));
  if (p.wake_move) wake_on_move = *p.wake_move != 0;
  if (p.wake_click) wake_on_click = *p.wake_click != 0;
  if (p.wake_wheel) wake_on_wheel = *p.wake_wheel != 0;
  WindowRecord& w0 = windows.records[0];
  const auto& pr = windows.presentation;
  // Reverses the scaling in sample(): game x 400 goes back to window x 900. An axis not given
  // keeps its last sampled position, and the zero checks guard the divisions.
  if ((p.x || p.y) && w0.width > 0 && w0.height > 0) {
    platform::WindowPlacement place;
    platform.window_placement(0, place);
    int cx = mouse_x_screen_ - place.x, cy = mouse_y_screen_ - place.y;
    if (p.x) {
      cx = int(*p.x * pr.working_width / w0.width + pr.offset_x);
      w0.mouse_x = int(*p.x);
    }
    if (p.y) {
      cy = int(*p.y * pr.working_height / w0.height + pr.offset_y);
      w0.mouse_y = int(*p.y);
    }
    platform.warp_cursor(0, cx, cy);
  }
  if (p.shape) platform.set_cursor_shape(*p.shape >= 1 && *p.shape <= 13 ? int(*p.shape) : 0);
  (void)now;
}

void Input::command_input_switches(const int64_t* keyboard, const int64_t* joystick,
                                   const int64_t* mouse) {
  if (keyboard) keyboard_on = *keyboard != 0;
  if (joystick) joystick_on = *joystick != 0;
  // Switching the mouse also shows or hides the cursor, replacing a request still waiting for
  // update().
  if (mouse) {
    mouse_on = *mouse != 0;
    show_request = mouse_on ? 1 : 2;
    cursor_shown = mouse_on;
  }
}

void Input::set_dropped_files(std::vector<std::string> names) {
  // Names beyond the limit are dropped before locking, so the lock covers just the swap.
  if (names.size() > kMaxDroppedFiles) names.resize(kMaxDroppedFiles);
  std::lock_guard lock(dropped_lock_);
  dropped_ = std::move(names);
}

std::vector<std::string> Input::dropped_files() const {
  std::lock_guard lock(dropped_lock_);
  return dropped_;
}

}  // namespace kestro

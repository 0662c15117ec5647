// The scripts' menus on screen: the menu bar drawn as a strip at the top of its window's client
// area (above the picture of a normal window, over it while window 0 is full screen), and popup
// menus as borderless surfaces that stay above everything. An open popup holds the scripts, as
// the window system's menus do, and its choice reaches them as the menu command value.
#include "platform/dbus/dbus_tray_icon.h"
#include "presentation/tray_look.h"
#include "shell/engine.h"

namespace kestro {

namespace {
// What the scripts see of a chosen item's identifier.
int32_t menu_value(uint32_t id) {
  return int32_t(id & 0xFFFF);
}
}  // namespace

void Engine::update_tray_icon() {
  // The icon follows the tray record: a change of the scripts goes to the desktop in the frame
  // that made it, and what the desktop sent since the last frame is taken here, on the thread
  // that runs the frames and owns the menus, so nothing waits and nothing needs a lock.
  if (menus.tray.version != tray_version_seen_) {
    tray_version_seen_ = menus.tray.version;
    if (menus.tray.shown) {
      if (!tray_icon_) {
        // A headless run is no desktop session: it uses a bus only when one is named for it.
        std::string bus = options_.tray_bus_address;
        if (bus.empty() && !platform_->is_headless()) bus = platform::session_bus_address();
        tray_icon_ = platform::make_dbus_tray_icon(bus, "kestro");
      }
      tray_icon_->show(tray_look(menus.tray, windows.records[0].title));
      tray_icon_->set_menu(tray_menu_items(menus.tables.tables[kTrayTable]));
    } else if (tray_icon_) {
      tray_icon_->remove();
    }
  }
  if (!tray_icon_) return;
  tray_events_.clear();
  tray_icon_->poll(tray_events_);
  using T = platform::TrayEvent::Type;
  for (const platform::TrayEvent& e : tray_events_) {
    switch (e.type) {
      case T::registered:
        trace("tray icon: registered as " + e.text);
        break;
      case T::not_shown:
        // The command did what it does on success (the icon's state is kept, its menu built);
        // the author hears of it once in the debug log.
        trace("tray icon: " + e.text);
        if (tray_noted_) break;
        tray_noted_ = true;
        warn(
            "tray icon: this system shows no notification-area icon; the game goes on without "
            "it (use the menu bar or a popup menu for what the icon's menu offers)");
        break;
      case T::lost:
        warn("tray icon: " + e.text +
             "; the icon is dropped and the game goes on without it (the tray icon command "
             "shows it again once a session bus is back)");
        break;
      case T::activate:
        // A click on the icon brings the game to the front; the next present repaints it.
        platform_->raise_window(0);
        break;
      case T::context_menu: {
        // As a right click on the icon: the game comes to the front, redrawn whole, and the
        // icon's menu opens as the engine's popup where the person clicked (or at the cursor).
        platform_->raise_window(0);
        if (layers.window_sets[0]) layers.mark_whole(layers.window_sets[0]);
        platform::InputSnapshot snap;
        platform_->sample_input(snap);
        const bool at = e.x != 0 || e.y != 0;
        menus.popup_request = 2;
        menus.popup_x = at ? e.x : snap.cursor_x;
        menus.popup_y = at ? e.y : snap.cursor_y;
        break;
      }
      case T::menu_chosen:
        // As a choice in a popup: the scripts see the command's low 16 bits.
        windows.events.menu_command = menu_value(e.command);
        windows.events.menu_companion = 0;
        break;
    }
  }
}

void Engine::close_menus() {
  popup_.close();
  for (int s = 0; s < popup_slots_open_; ++s) platform_->close_popup(s);
  popup_slots_open_ = 0;
}

void Engine::layout_menu_bar() {
  const MenuTable& bar = menus.tables.tables[kMenuBarTable];
  auto& pr = windows.presentation;
  for (int n = 0; n < 4; ++n) {
    if (windows.existence[size_t(n)] != 1) continue;
    const bool has_bar = menus.bar_window == n && !bar.empty();
    const int want = has_bar && !(n == 0 && pr.full_screen) ? kMenuStripHeight : 0;
    WindowRecord& w = windows.records[size_t(n)];
    if (n == 0) {
      if (pr.menu_strip != want && !pr.full_screen) {
        pr.menu_strip = want;
        if (!pr.maximized) {
          pr.offset_y = want;
          platform_->set_window_size(0, pr.client_width, pr.client_height + want);
        }
      }
    } else {
      if (want != (n == bar_window_seen_ ? bar_strip_height_ : 0)) {
        platform_->set_window_size(n, w.width, w.height + want);
        platform_->set_picture_rect(n, 0, want, want ? w.width : 0, want ? w.height : 0);
      }
      // The mouse position the scripts read starts below the strip, as the picture does.
      w.strip = want;
    }
  }
  const int shown_on = menus.bar_window;
  const int strip =
      shown_on >= 0 && !bar.empty() && !(shown_on == 0 && pr.full_screen) ? kMenuStripHeight : 0;
  if (bar_window_seen_ != shown_on || menus.bar_version != bar_version_seen_) {
    if (bar_window_seen_ >= 0 && bar_window_seen_ != shown_on)
      platform_->present_strip(bar_window_seen_, nullptr, 0, 0);
    bar_window_seen_ = shown_on;
    bar_version_seen_ = menus.bar_version;
    bar_selected_ = -1;
    bar_dirty_ = true;
  }
  bar_strip_height_ = strip;
}

void Engine::present_menu_bar() {
  const MenuTable& bar = menus.tables.tables[kMenuBarTable];
  const int n = menus.bar_window;
  if (n < 0 || windows.existence[size_t(n)] != 1) return;
  const bool over_full_screen = n == 0 && windows.presentation.full_screen;
  if (bar.empty() || (over_full_screen && !input.menu_strip_shown)) {
    if (!bar_dirty_) return;
    platform_->present_strip(n, nullptr, 0, 0);
    bar_dirty_ = false;
    return;
  }
  platform::WindowPlacement place;
  if (!platform_->window_placement(n, place) || place.client_width <= 0) return;
  static_assert(kMenuStripHeight > 0);
  if (!bar_dirty_ && int(menu_pixels_.size()) == place.client_width * kMenuStripHeight) return;
  menu_painter.paint_bar(bar.menus[0], place.client_width, kMenuStripHeight, bar_selected_,
                         menu_pixels_);
  platform_->present_strip(n, menu_pixels_.data(), place.client_width, kMenuStripHeight);
  bar_dirty_ = false;
}

bool Engine::step_popup_menu() {
  platform::InputSnapshot snap;
  platform_->sample_input(snap);

  // A request of the scripts (or of the tray icon) opens at the stored position.
  if (menus.popup_request != 0 && !popup_.is_open()) {
    const MenuTable& table =
        menus.tables.tables[menus.popup_request == 2 ? kTrayTable : kPopupTable];
    menus.popup_request = 0;
    popup_.bar_item = -1;
    if (!popup_.open(table, 1, menus.popup_x, menus.popup_y, menu_painter, snap)) {
      windows.events.menu_command = 0;
      windows.events.menu_companion = 0;
      return false;
    }
  } else if (!popup_.is_open()) {
    // A press on the menu bar opens that item's menu, or chooses an item that has none.
    const int n = menus.bar_window;
    const MenuTable& bar = menus.tables.tables[kMenuBarTable];
    const bool strip_shown =
        n >= 0 && !bar.empty() &&
        (!(n == 0 && windows.presentation.full_screen) || input.menu_strip_shown);
    const bool press = (snap.keys[1] & 0x80) && !bar_button_down_;
    bar_button_down_ = (snap.keys[1] & 0x80) != 0;
    platform::WindowPlacement place;
    if (!press || !strip_shown || !platform_->window_placement(n, place)) return false;
    const int x = snap.cursor_x - place.x, y = snap.cursor_y - place.y;
    if (y < 0 || y >= kMenuStripHeight || x < 0 || x >= place.client_width) return false;
    const std::vector<int> lefts = menu_painter.bar_lefts(bar.menus[0]);
    for (size_t i = 0; i < bar.menus[0].size(); ++i) {
      if (x < lefts[i] || x >= lefts[i + 1]) continue;
      const MenuItem& item = bar.menus[0][i];
      if (item.separator || item.greyed) return false;
      if (item.submenu < 0) {
        windows.events.menu_command = menu_value(item.id);
        windows.events.menu_companion = 0;
        return false;
      }
      popup_.open(bar, item.submenu, place.x + lefts[i], place.y + kMenuStripHeight, menu_painter,
                  snap);
      popup_.bar_item = int(i);
      bar_selected_ = int(i);
      bar_dirty_ = true;
      break;
    }
    if (!popup_.is_open()) return false;
  } else {
    const PopupMenu::Result r = popup_.step(snap, menu_painter);
    if (r != PopupMenu::Result::open) {
      windows.events.menu_command =
          r == PopupMenu::Result::chosen ? menu_value(popup_.chosen_id()) : 0;
      windows.events.menu_companion = 0;
      close_menus();
      if (bar_selected_ >= 0) {
        bar_selected_ = -1;
        bar_dirty_ = true;
      }
      // The press that closed the menu is not a press on the game.
      bar_button_down_ = (snap.keys[1] & 0x80) != 0;
      return false;
    }
    if (popup_.bar_move != 0 && popup_.bar_item >= 0) {
      // Left and right move along the menu bar to the neighbour's menu.
      const MenuTable& bar = menus.tables.tables[kMenuBarTable];
      const int count = int(bar.menus.empty() ? 0 : bar.menus[0].size());
      platform::WindowPlacement place;
      if (count > 0 && platform_->window_placement(menus.bar_window, place)) {
        const std::vector<int> lefts = menu_painter.bar_lefts(bar.menus[0]);
        for (int step = 1; step <= count; ++step) {
          const int i = ((popup_.bar_item + popup_.bar_move * step) % count + count) % count;
          const MenuItem& item = bar.menus[0][size_t(i)];
          if (item.submenu < 0 || item.greyed) continue;
          for (int s = 0; s < popup_slots_open_; ++s) platform_->close_popup(s);
          popup_slots_open_ = 0;
          popup_.open(bar, item.submenu, place.x + lefts[size_t(i)], place.y + kMenuStripHeight,
                      menu_painter, snap);
          popup_.bar_item = i;
          bar_selected_ = i;
          bar_dirty_ = true;
          break;
        }
      }
    }
  }

  // Show what changed: a surface per open level.
  if (popup_.changed) {
    const auto& levels = popup_.levels();
    for (int s = int(levels.size()); s < popup_slots_open_; ++s) platform_->close_popup(s);
    for (size_t s = 0; s < levels.size(); ++s) {
      const auto& level = levels[s];
      if (int(s) >= popup_slots_open_)
        platform_->open_popup(int(s), level.x, level.y, level.layout.width, level.layout.height);
      menu_painter.paint_popup(popup_.table().menus[size_t(level.menu)], level.layout,
                               level.selected, menu_pixels_);
      platform_->present_popup(int(s), menu_pixels_.data(), level.layout.width,
                               level.layout.height);
    }
    popup_slots_open_ = int(levels.size());
    popup_.changed = false;
    bar_dirty_ = true;  // the bar's picture buffer was used for the popup
  }
  return true;
}

}  // namespace kestro

#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro::platform {

// An item of the tray icon's menu as the desktop shows it.
struct TrayMenuItem {
  std::string label;     // UTF-8; "&" marks the mnemonic, "&&" is a plain "&"
  uint32_t command = 0;  // what choosing the item reports
  bool enabled = true;
  bool checked = false;
  bool separator = false;
  std::vector<TrayMenuItem> children;  // not empty: the item opens a submenu

  bool operator==(const TrayMenuItem&) const = default;
};

// What the desktop shows of the icon.
struct TrayIconLook {
  std::string title;             // UTF-8: the program's name, for the desktop's lists
  std::string tip;               // UTF-8
  std::vector<uint32_t> pixels;  // 16 x 16 BGRA words, top row first; empty: the program's icon
};
inline constexpr int kTrayIconPixels = 16;

// What happened to the icon, in the order it happened.
struct TrayEvent {
  enum class Type {
    registered,    // a notification host's watcher took the icon
    not_shown,     // no bus or no watcher to take it: `text` says which (the icon is kept)
    lost,          // the bus went away: the icon is gone, `text` says why
    activate,      // the person clicked the icon
    context_menu,  // the person asked for the icon's menu at (x, y), screen pixels (0, 0: unknown)
    menu_chosen,   // an item of the exported menu was clicked: its `command`
  };
  Type type = Type::registered;
  int x = 0, y = 0;
  uint32_t command = 0;
  std::string text;
};

// The notification-area icon of the desktop. Nothing here waits for the desktop: requests go
// out at once, answers and clicks are taken by `poll`, which the engine calls every frame.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Shows the icon, or updates the one that is shown.
  virtual void show(const TrayIconLook& look) = 0;
  // The menu the desktop shows for the icon; empty: none.
  virtual void set_menu(const std::vector<TrayMenuItem>& items) = 0;
  // Takes the icon away; `show` brings it back.
  virtual void remove() = 0;
  // Appends what happened since the last call; never waits.
  virtual void poll(std::vector<TrayEvent>& out) = 0;
};

}  // namespace kestro::platform

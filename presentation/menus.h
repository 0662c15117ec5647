#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "presentation/menu_build.h"
#include "presentation/menu_tree.h"

namespace kestro {

// The longest tip text the tray icon shows, in bytes.
inline constexpr size_t kTrayTipLimit = 63;

// The notification-area icon as the scripts set it.
struct TrayIconState {
  bool shown = false;
  std::string tip;               // Shift-JIS, at most kTrayTipLimit bytes
  std::vector<uint32_t> pixels;  // 16 x 16 BGRA from a layer; empty: the program's icon
  uint64_t version = 0;          // bumped by every change the desktop must hear of
};

// The scripts' menus and where they are shown: the tree, the three built tables, the menu bar's
// window, the pending popup request and the tray icon.
struct Menus {
  explicit Menus(ErrorReporter& errors) : tree(errors) {}
  MenuTree tree;
  MenuTables tables;
  int bar_window = -1;        // the window that shows table 0 as its menu bar
  uint64_t bar_version = 0;   // bumped when the bar is built again or removed
  uint8_t popup_request = 0;  // 0 none, 1 the scripts' popup (table 1), 2 the tray menu (table 2)
  int popup_x = 0, popup_y = 0;  // screen position of the request
  TrayIconState tray;
};

}  // namespace kestro

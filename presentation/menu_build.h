#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

struct MenuNode;

// One entry of a built menu.
struct MenuItem {
  std::string text;  // Shift-JIS, with "&" marking the mnemonic
  uint32_t id = 0;   // the node's command id, low 32 bits
  bool greyed = false;
  bool checked = false;
  bool separator = false;
  int submenu = -1;  // the entry of the table that holds the submenu, or none
};

// A table of menus built from the menu tree: entry 0 is the top menu. A table holds at most
// kMenuHandles menus; a deeper or wider tree stops the build.
inline constexpr int kMenuHandles = 128;
struct MenuTable {
  std::vector<std::vector<MenuItem>> menus;
  int counter = 0;  // the next entry a build fills
  void clear() {
    menus.clear();
    counter = 0;
  }
  bool empty() const { return menus.empty(); }
};

// Fills the next entry of `table` with the shown children of `node` in z-order, submenus
// recursively. Returns the entry, or -1 when the table has no room left (the build stops).
int build_menu(MenuTable& table, const MenuNode& node);

// The menu bar: the top menu (entry 0) holds the node's children. -1 when it does not fit.
int build_menu_bar(MenuTable& table, const MenuNode& node);

// A popup or tray menu: the top menu holds one item "MENUSET" (id 1) whose submenu, entry 1,
// holds the node's children; entry 1 is what opens. -1 when it does not fit.
int build_wrapped_menu(MenuTable& table, const MenuNode& node);

// The three tables: the menu bar, the scripts' popup menu, the tray icon's menu.
enum MenuTableIndex { kMenuBarTable = 0, kPopupTable = 1, kTrayTable = 2 };
struct MenuTables {
  std::array<MenuTable, 3> tables;
};

}  // namespace kestro

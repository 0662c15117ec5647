#pragma once
// The tray icon's state and menu as the desktop's tray service takes them: texts in UTF-8, the
// menu as a tree.
#include <string_view>
#include <vector>

#include "platform/tray_icon.h"
#include "presentation/menus.h"

namespace kestro {

// `title_sjis` is the program's name for the desktop's lists (window 0's title).
platform::TrayIconLook tray_look(const TrayIconState& tray, std::string_view title_sjis);

// The items of the built tray menu (what opens: entry 1 of the wrapped table), submenus nested;
// empty when no menu was built.
std::vector<platform::TrayMenuItem> tray_menu_items(const MenuTable& table);

}  // namespace kestro

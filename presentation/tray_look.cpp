#include "presentation/tray_look.h"

#include "base/sjis.h"

namespace kestro {

namespace {

void add_items(const MenuTable& table, int menu, int depth,
               std::vector<platform::TrayMenuItem>& out) {
  // A built table cannot loop, but its entries are indexes: the depth bound keeps a damaged one
  // from recursing without end.
  if (menu < 0 || size_t(menu) >= table.menus.size() || depth > kMenuHandles) return;
  for (const MenuItem& item : table.menus[size_t(menu)]) {
    platform::TrayMenuItem t;
    t.separator = item.separator;
    t.label = item.separator ? std::string() : sjis_to_utf8(item.text);
    t.command = item.id;
    t.enabled = !item.greyed;
    t.checked = item.checked;
    add_items(table, item.submenu, depth + 1, t.children);
    out.push_back(std::move(t));
  }
}

}  // namespace

platform::TrayIconLook tray_look(const TrayIconState& tray, std::string_view title_sjis) {
  platform::TrayIconLook look;
  look.title = sjis_to_utf8(title_sjis);
  look.tip = sjis_to_utf8(tray.tip);
  if (tray.pixels.size() == size_t(platform::kTrayIconPixels) * platform::kTrayIconPixels)
    look.pixels = tray.pixels;
  return look;
}

std::vector<platform::TrayMenuItem> tray_menu_items(const MenuTable& table) {
  std::vector<platform::TrayMenuItem> out;
  // Entry 0 holds only the wrapping item; what opens is its submenu, entry 1.
  add_items(table, 1, 0, out);
  return out;
}

}  // namespace kestro

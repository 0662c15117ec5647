/*
 * Turns the menu node tree into a flat table of menus that refer to each other by entry number.
 * The recursion takes the next free entry, fills it from the node's shown children and descends
 * into each submenu at once, so numbering is depth first. Both wrappers clear the table before and
 * after a failure, so no half-built menu remains.
 */
#include "presentation/menu_build.h"

#include "presentation/menu_tree.h"

namespace kestro {

int build_menu(MenuTable& table, const MenuNode& node) {
  const int k = table.counter++;
  // The last entry that can be filled is 126; asking for 127 fails, and the failure passes up
  // through the whole recursion.
  if (k >= kMenuHandles - 1) return -1;
  if (table.menus.size() <= size_t(k)) table.menus.resize(size_t(k) + 1);
  for (const MenuNode* child = node.first(); child; child = child->following()) {
    if (!child->shown) continue;
    MenuItem item;
    item.id = uint32_t(uint64_t(child->command_id));
    item.greyed = child->enabled == 0;
    item.checked = child->checked == 1;
    if (child->text.empty()) {
      // A separator is always greyed and never opens anything.
      item.separator = true;
      item.greyed = true;
      table.menus[size_t(k)].push_back(item);
      continue;
    }
    item.text = child->text;
    const bool opens = child->kind == 1 && child->child_count > 0;
    if (opens) item.submenu = table.counter;
    table.menus[size_t(k)].push_back(item);
    if (opens) {
      // The item is found again by index, since the recursive call may resize the table and move
      // its menus.
      const size_t at = table.menus[size_t(k)].size() - 1;
      const int sub = build_menu(table, *child);
      if (sub < 0) return -1;
      table.menus[size_t(k)][at].submenu = sub;
    }
  }
  return k;
}

int build_menu_bar(MenuTable& table, const MenuNode& node) {
  table.clear();
  if (build_menu(table, node) < 0) {
    table.clear();
    return -1;
  }
  return 0;
}

int build_wrapped_menu(MenuTable& table, const MenuNode& node) {
  table.clear();
  table.menus.resize(1);
  table.counter = 1;
  MenuItem wrapper;
  wrapper.text = "MENUSET";
  wrapper.id = 1;
  wrapper.submenu = 1;
  table.menus[0].push_back(wrapper);
  if (build_menu(table, node) < 0) {
    table.clear();
    return -1;
  }
  return 0;
}

}  // namespace kestro

#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/tree_node.h"

namespace kestro {

class ErrorReporter;

// The longest caption a menu item keeps, in bytes (a two-byte character is never split).
inline constexpr size_t kMenuTextLimit = 260;

// One node of the menu tree: a submenu (a set) or an item, with the item's record.
struct MenuNode : TreeNode {
  std::string text;  // Shift-JIS; empty: a separator
  uint8_t shown = 1;
  int16_t enabled = 256;
  uint8_t checked = 0;
  int64_t command_id = 0;

  MenuNode* first() const { return static_cast<MenuNode*>(first_child); }
  MenuNode* following() const { return static_cast<MenuNode*>(next); }
};

// The scripts' menus: a node tree of its own with the root and under it the set "M0". Paths are
// full paths from the root ("M0/file/open"), made with normalize_menu_path.
class MenuTree {
 public:
  explicit MenuTree(ErrorReporter& errors);
  ~MenuTree();  // the nodes are owned by the tree, not by their parents
  MenuTree(const MenuTree&) = delete;
  MenuTree& operator=(const MenuTree&) = delete;

  MenuNode* root() const { return root_.get(); }
  // kind: 0 item, 1 submenu, anything else either.
  MenuNode* find(std::string_view path, int kind) const;
  // Creates the node; null after reporting a missing parent (100230) or no memory (100010).
  MenuNode* create(std::string_view path, int kind, int64_t z_order, std::string_view text);
  void set_z_order(MenuNode* node, int64_t z_order);
  // A submenu goes with its whole subtree. Every change bumps the generation, so an open menu
  // built from the tree can tell that its nodes may be gone.
  void remove(MenuNode* node);
  uint64_t generation() const { return generation_; }

 private:
  ErrorReporter& errors_;
  std::unique_ptr<MenuNode> root_;
  uint64_t generation_ = 0;
};

// The menu current directory's rule: as for layer paths. Returns 1 for a submenu path (ends in
// "/"), 0 for an item, -1 after reporting the path's error (`errors` may be null).
int normalize_menu_path(std::string& out, std::string_view name, std::string_view current_dir,
                        ErrorReporter* errors);

// A node's z-order after a relative argument (0 assign, 1 add, 2 subtract, 3 multiply,
// 4 divide, a divisor of 0 leaves the value): every result is cut to its low 32 bits and then
// floored, so that 0 or below gives 1 for every operator alike.
int64_t menu_z_order(uint8_t op, int64_t old_value, int64_t value);

// `text` cut to at most `limit` bytes without splitting a two-byte Shift-JIS character.
std::string cut_sjis(std::string_view text, size_t limit);

}  // namespace kestro

/*
 * Keeps the scripts' menus as a tree of heap nodes reached by path, and holds the arithmetic and
 * text cutting that their settings need. Creation, reordering and removal go through the tree
 * object, which links or unlinks the node and then raises the generation counter.
 */
#include "presentation/menu_tree.h"

#include <new>

#include "base/errors.h"
#include "base/format.h"
#include "base/sjis.h"
#include "graphics/layer_path.h"

namespace kestro {

MenuTree::MenuTree(ErrorReporter& errors) : errors_(errors), root_(std::make_unique<MenuNode>()) {
  root_->kind = 1;
  auto* m0 = new MenuNode();
  m0->name = "M0";
  m0->kind = 1;
  m0->hash = TreeNode::hash_name(m0->name, true);
  m0->z_order = 1;
  root_->attach(m0);
}

MenuTree::~MenuTree() {
  while (root_->first()) remove(static_cast<MenuNode*>(root_->first()));
}

MenuNode* MenuTree::find(std::string_view path, int kind) const {
  const auto parts = split_path(path);
  if (parts.empty()) return nullptr;
  TreeNode* node = root_.get();
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // A parent in the path is looked up as a submenu first and as an item only if that fails.
    TreeNode* next = node->find_indexed(parts[i], TreeNode::hash_name(parts[i], true));
    if (!next) next = node->find_indexed(parts[i], TreeNode::hash_name(parts[i], false));
    if (!next) return nullptr;
    node = next;
  }
  const std::string_view last = parts.back();
  TreeNode* found = kind == 0 ? node->find_indexed(last, TreeNode::hash_name(last, false))
                              : node->find_listed(last, kind);
  return static_cast<MenuNode*>(found);
}

MenuNode* MenuTree::create(std::string_view path, int kind, int64_t z_order,
                           std::string_view text) {
  MenuNode* node = create_tree_node<MenuNode>(errors_, root_.get(), path, kind, z_order);
  if (!node) return nullptr;
  node->text = cut_sjis(text, kMenuTextLimit);
  ++generation_;
  return node;
}

void MenuTree::set_z_order(MenuNode* node, int64_t z_order) {
  if (node->parent) node->parent->reorder(node, z_order);
  ++generation_;
}

void MenuTree::remove(MenuNode* node) {
  // The root is refused, as its unique_ptr owns it. Each recursive call detaches the child from
  // its parent, which is what lets the loop below end.
  if (!node || node == root_.get()) return;
  while (node->first()) remove(node->first());
  if (node->parent) node->parent->detach(node);
  delete node;
  ++generation_;
}

int normalize_menu_path(std::string& out, std::string_view name, std::string_view current_dir,
                        ErrorReporter* errors) {
  return graphics::normalize_layer_path(out, name, current_dir, false, errors);
}

int64_t menu_z_order(uint8_t op, int64_t old_value, int64_t value) {
  // Unsigned arithmetic: a product may wrap past 64 bits without undefined behaviour, and only
  // its low 32 bits are kept anyway.
  const uint64_t a = uint64_t(old_value), b = uint64_t(value);
  uint64_t r = b;
  switch (op) {
    case 1:
      r = a + b;
      break;
    case 2:
      r = a - b;
      break;
    case 3:
      r = a * b;
      break;
    case 4:
      // Division by -1 is done as an unsigned negation, because the smallest 64-bit value divided
      // by -1 would overflow.
      r = value == 0 ? a : (value == -1 ? uint64_t(0) - a : uint64_t(old_value / value));
      break;
    default:
      break;
  }
  // The cut comes before the floor: 0x100000005 becomes 5, while 0x80000000 turns negative and
  // gives 1.
  const int64_t cut = int32_t(uint32_t(r));
  return cut <= 0 ? 1 : cut;
}

std::string cut_sjis(std::string_view text, size_t limit) {
  size_t end = 0;
  while (end < text.size()) {
    const size_t step =
        is_sjis_lead(static_cast<unsigned char>(text[end])) && end + 1 < text.size() ? 2 : 1;
    // With a limit of 3, two two-byte characters are cut to 2 bytes, since the second would end at
    // 4.
    if (end + step > limit) break;
    end += step;
  }
  return std::string(text.substr(0, end));
}

}  // namespace kestro

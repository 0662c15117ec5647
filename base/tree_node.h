#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class ErrorReporter;

// The engine's one named-tree node: layers, script tasks, sounds and menus all build their trees
// from it. Children sit in a list ordered by z-order (drawing and running order) and in a child
// index sorted by name hash, bucketed by the hash's top byte, for lookup by name. A tree that
// needs more per node derives from it (see LayerNode).
class TreeNode {
 public:
  TreeNode() = default;
  virtual ~TreeNode() = default;
  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;

  // The node hash: MurmurHash2 of the name, low 31 bits, bit 31 set for a set (a node that
  // groups children, such as a layer set).
  static uint32_t hash_name(std::string_view name, bool is_set);
  static constexpr uint32_t kSetBit = 0x80000000u;

  TreeNode* first_child = nullptr;  // lowest z-order
  TreeNode* last_child = nullptr;   // highest z-order
  TreeNode* previous = nullptr;
  TreeNode* next = nullptr;
  TreeNode* parent = nullptr;
  std::string name;
  uint32_t hash = 0;
  int32_t child_count = 0;
  int64_t z_order = 0;
  uint8_t kind = 0;  // 0 plain node (layer), 1 set

  // Links `child` under this node: into the child index and into the list before the first child
  // whose z-order is strictly greater (so among equal z-orders the newest comes last).
  void attach(TreeNode* child);
  // Unlinks `child` from the index and the list; the child is not freed.
  void detach(TreeNode* child);
  // Exchanges the list places of two children of this node.
  void exchange_places(TreeNode* a, TreeNode* b);
  // Removes a child from the index and files it again under its current hash.
  void reindex(TreeNode* child) {
    index_remove(child);
    index_insert(child);
  }
  // Re-inserts a child into the list after a z-order change.
  void reorder(TreeNode* child, int64_t z_order);

  // A child by name through the index: `hash` is compared whole, then the name.
  TreeNode* find_indexed(std::string_view name, uint32_t hash) const;
  // A child by name through the list: kind 0 plain, 1 set, anything else either.
  TreeNode* find_listed(std::string_view name, int kind) const;
  int32_t indexed_count() const { return index_ ? int32_t(index_->hashes.size()) : 0; }

 private:
  void index_insert(TreeNode* child);
  void index_remove(TreeNode* child);
  void list_insert(TreeNode* child);
  void list_unlink(TreeNode* child);

  // Allocated with the first child. bucket_start[b] counts the indexed children whose hash has a
  // top byte below b, bucket_count[b] those with top byte b. The index has no fixed capacity:
  // a set can hold more than 4096 children.
  struct ChildIndex {
    std::vector<uint32_t> hashes;
    std::vector<TreeNode*> nodes;
    std::array<uint32_t, 257> bucket_start{};
    std::array<uint32_t, 257> bucket_count{};
  };
  std::unique_ptr<ChildIndex> index_;
};

// Splits a "/"-separated path into its components; runs of "/" separate like one.
std::vector<std::string_view> split_path(std::string_view path);

// The node that a new node at `parts` goes under, from `start`: every part but the last names a
// child, a set first, then a plain node. Error 100230 names the first missing part; an empty
// path gives nothing without an error.
TreeNode* parent_for_new_node(ErrorReporter& errors, TreeNode* start,
                              const std::vector<std::string_view>& parts);
void report_node_allocation_failure(ErrorReporter& errors);  // error 100010

// A new node of the tree type `Node` at `path` under `start` (layers, menus): its name, kind (1 a
// set, else 0), hash and z-order set and linked under its parent; nothing after an error.
template <typename Node>
Node* create_tree_node(ErrorReporter& errors, TreeNode* start, std::string_view path, int kind,
                       int64_t z_order) {
  const auto parts = split_path(path);
  TreeNode* parent = start ? parent_for_new_node(errors, start, parts) : nullptr;
  if (!parent) return nullptr;
  auto* node = new (std::nothrow) Node();
  if (!node) {
    report_node_allocation_failure(errors);
    return nullptr;
  }
  node->name = std::string(parts.back());
  node->kind = kind == 1 ? 1 : 0;
  node->hash = TreeNode::hash_name(node->name, node->kind == 1);
  node->z_order = z_order;
  parent->attach(node);
  return node;
}

}  // namespace kestro

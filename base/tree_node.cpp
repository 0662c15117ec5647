/*
 * Keeps a node's children in two structures: a doubly linked list in z-order, and an index sorted
 * by name hash for lookup. attach and detach update both, while reorder and exchange_places touch
 * only the list. The index files a child under the hash it had on insertion, so after a hash
 * change it needs reindex before find_indexed can find it. Path walking relies on that index.
 */
#include "base/tree_node.h"

#include <algorithm>

#include "base/errors.h"
#include "base/format.h"
#include "base/hash.h"

namespace kestro {

// Bit 31 is part of the bucket byte, so plain nodes use buckets 0x00 to 0x7F and sets 0x80 to
// 0xFF. A set and a plain node can share a name.
uint32_t TreeNode::hash_name(std::string_view name, bool is_set) {
  return (murmur_hash2(name) & 0x7fffffffu) | (is_set ? kSetBit : 0u);
}

// The child's hash and z_order must be set beforehand, because they decide its two positions.
void TreeNode::attach(TreeNode* child) {
  child->parent = this;
  index_insert(child);
  list_insert(child);
}

void TreeNode::detach(TreeNode* child) {
  index_remove(child);
  list_unlink(child);
  child->parent = nullptr;
}

void TreeNode::reorder(TreeNode* child, int64_t z) {
  list_unlink(child);
  // Must precede list_insert, which reads z_order to find the place. The index does not depend on
  // it.
  child->z_order = z;
  list_insert(child);
}

// Relinks the whole list from a copied order, so adjacent nodes and list ends need no special
// cases. Each node keeps its own z_order.
void TreeNode::exchange_places(TreeNode* a, TreeNode* b) {
  std::vector<TreeNode*> order;
  order.reserve(size_t(child_count));
  for (TreeNode* c = first_child; c; c = c->next) order.push_back(c == a ? b : c == b ? a : c);
  for (size_t i = 0; i < order.size(); ++i) {
    order[i]->previous = i ? order[i - 1] : nullptr;
    order[i]->next = i + 1 < order.size() ? order[i + 1] : nullptr;
  }
  first_child = order.empty() ? nullptr : order.front();
  last_child = order.empty() ? nullptr : order.back();
}

void TreeNode::index_insert(TreeNode* child) {
  if (!index_) {
    index_ = std::make_unique<ChildIndex>();
    index_->hashes.reserve(16);
    index_->nodes.reserve(16);
  }
  ChildIndex& ix = *index_;
  const uint32_t top = child->hash >> 24;
  const auto begin = ix.hashes.begin() + ix.bucket_start[top];
  const auto end = begin + ix.bucket_count[top];
  // upper_bound places the child after equal hashes, so among children with the same hash and name
  // the earliest filed is found first.
  const size_t at = size_t(std::upper_bound(begin, end, child->hash) - ix.hashes.begin());
  ix.hashes.insert(ix.hashes.begin() + at, child->hash);
  ix.nodes.insert(ix.nodes.begin() + at, child);
  ++ix.bucket_count[top];
  // Later buckets start one place further on: top bytes 0x05, 0x05 and 0x80 leave
  // bucket_start[0x80] at 2.
  for (uint32_t b = top + 1; b < 257; ++b) ++ix.bucket_start[b];
}

void TreeNode::index_remove(TreeNode* child) {
  if (!index_) return;
  ChildIndex& ix = *index_;
  // The child sits in the bucket of the hash it was filed under; after a rename (swap_nodes)
  // that is no longer its current hash, so the search falls back to the whole index.
  uint32_t top = child->hash >> 24;
  size_t i = ix.bucket_start[top];
  const size_t to = i + ix.bucket_count[top];
  while (i < to && ix.nodes[i] != child) ++i;
  if (i == to) {
    i = size_t(std::find(ix.nodes.begin(), ix.nodes.end(), child) - ix.nodes.begin());
    if (i == ix.nodes.size()) return;
    // The bucket numbers to correct belong to the stored hash, not to the child's current one.
    top = ix.hashes[i] >> 24;
  }
  ix.hashes.erase(ix.hashes.begin() + i);
  ix.nodes.erase(ix.nodes.begin() + i);
  --ix.bucket_count[top];
  for (uint32_t b = top + 1; b < 257; ++b) --ix.bucket_start[b];
}

void TreeNode::list_insert(TreeNode* child) {
  TreeNode* after = first_child;
  while (after && after->z_order <= child->z_order) after = after->next;
  child->next = after;
  // A null `after` means no child has a greater z-order, so the new one follows last_child, which
  // is null in an empty list.
  child->previous = after ? after->previous : last_child;
  if (child->previous)
    child->previous->next = child;
  else
    first_child = child;
  if (after)
    after->previous = child;
  else
    last_child = child;
  ++child_count;
}

void TreeNode::list_unlink(TreeNode* child) {
  if (child->previous)
    child->previous->next = child->next;
  else
    first_child = child->next;
  if (child->next)
    child->next->previous = child->previous;
  else
    last_child = child->previous;
  child->previous = child->next = nullptr;
  --child_count;
}

TreeNode* TreeNode::find_indexed(std::string_view name, uint32_t hash) const {
  if (!index_) return nullptr;
  const ChildIndex& ix = *index_;
  const uint32_t top = hash >> 24;
  const size_t from = ix.bucket_start[top], to = from + ix.bucket_count[top];
  for (size_t i = from; i < to; ++i)
    if (ix.hashes[i] == hash && ix.nodes[i]->name == name) return ix.nodes[i];
  return nullptr;
}

TreeNode* TreeNode::find_listed(std::string_view name, int kind) const {
  const uint32_t h = hash_name(name, kind == 1);
  for (TreeNode* c = first_child; c; c = c->next) {
    // Reads each child's current hash, so a renamed child is found here even before reindex.
    const bool hit =
        (kind == 0 || kind == 1) ? c->hash == h : (c->hash & 0x7fffffffu) == (h & 0x7fffffffu);
    if (hit && c->name == name) return c;
  }
  return nullptr;
}

// The parts are views into `path`, whose bytes must outlive them. "/a//b/" gives a and b.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    const size_t start = i;
    // '/' is never the second byte of a two-byte Shift-JIS character, so a plain scan is safe.
    while (i < path.size() && path[i] != '/') ++i;
    if (i > start) parts.push_back(path.substr(start, i - start));
  }
  return parts;
}

TreeNode* parent_for_new_node(ErrorReporter& errors, TreeNode* start,
                              const std::vector<std::string_view>& parts) {
  if (parts.empty()) return nullptr;
  TreeNode* parent = start;
  // The last part is the new node's own name and is not looked up, so a single part gives `start`
  // itself.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    TreeNode* next = parent->find_indexed(parts[i], TreeNode::hash_name(parts[i], true));
    if (!next) next = parent->find_indexed(parts[i], TreeNode::hash_name(parts[i], false));
    if (!next) {
      errors.report_error_at(100230, true, {FormatArg(parts[i])});
      return nullptr;
    }
    parent = next;
  }
  return parent;
}

void report_node_allocation_failure(ErrorReporter& errors) {
  errors.report_error_at(100010, true);
}

}  // namespace kestro

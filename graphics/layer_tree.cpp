/*
 * Keeps the tree of layers and layer sets: finds, creates, swaps and deletes nodes, manages their
 * shared records, and gathers the areas that need redrawing. A change is merged into a record's
 * update rectangle and carried up through the parents, shifted into each parent's coordinates and
 * clipped to its size. The root stays outside this and only holds the window sets. update_tree
 * applies pending visibility and opacity and marks what changed, so it must run before end_frame,
 * which clears the frame's merge state.
 */
#include "graphics/layer_tree.h"

#include <new>

#include "base/errors.h"
#include "base/format.h"
#include "base/sjis.h"

namespace kestro::graphics {

namespace {

// Fills all four coordinates of a rectangle that merge_rect rejected.
constexpr int64_t kDiscarded = -999999999;

// Only 0 x 0 counts. merge_rect does not clip against such a record, since it has no area of its
// own to clip to.
bool is_zero_size(const LayerRecord& r) {
  return r.width == 0 && r.height == 0;
}

}  // namespace

LayerTree::LayerTree(ErrorReporter& errors) : errors_(errors) {}

LayerTree::~LayerTree() {
  // delete_node refuses the root, so its children go first and its record is released by hand; the
  // unique_ptr then frees the node itself.
  if (root_) {
    while (root_->first()) delete_tree(root_->first());
    release(root_.get());
  }
}

int LayerTree::create_root_trees(int width, int height) {
  window_sets.fill(nullptr);  // the sets of an earlier tree go with it
  if (root_) {
    while (root_->first()) delete_tree(root_->first());
    release(root_.get());
  }
  root_ = std::make_unique<LayerNode>();
  root_->kind = 1;
  // The root's record gets a size but no pixels; the first picture buffer belongs to W0.
  LayerRecord* r = create_record(root_.get());
  if (!r) return -1;
  r->width = r->base_width = width;
  r->height = r->base_height = height;
  LayerRecord* w0 = create_layer_set("W0", width, height, 1);
  if (!w0) return -1;
  w0->window_flag = 1;
  // create_layer_set returns the record, not the node, so the node is looked up again by name.
  window_sets[0] = find_node(root_.get(), "W0", 1);
  current_directory = "W0";
  return 0;
}

// Walks down from start one component at a time and gives null as soon as one is not found, or
// when the path has no components.
LayerNode* LayerTree::find_node(LayerNode* start, std::string_view path, int kind) const {
  if (!start) return nullptr;
  const auto parts = split_path(path);
  if (parts.empty()) return nullptr;
  TreeNode* node = start;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // An intermediate component matches either kind; a set is the one that can have children.
    TreeNode* next = node->find_indexed(parts[i], TreeNode::hash_name(parts[i], true));
    if (!next) next = node->find_indexed(parts[i], TreeNode::hash_name(parts[i], false));
    if (!next) return nullptr;
    node = next;
  }
  const std::string_view last = parts.back();
  // The last component must match the wanted kind: layers are looked up through the hash index,
  // other kinds through the child list.
  TreeNode* found = kind == 0 ? node->find_indexed(last, TreeNode::hash_name(last, false))
                              : node->find_listed(last, kind);
  return static_cast<LayerNode*>(found);
}

LayerNode* LayerTree::create_node(LayerNode* start, std::string_view path, int kind,
                                  int64_t z_order) {
  return create_tree_node<LayerNode>(errors_, start, path, kind, z_order);
}

// The new record starts with a reference count of 1, which stands for this node. The node must not
// hold a record yet, because its pointer is overwritten without a release.
LayerRecord* LayerTree::create_record(LayerNode* node) {
  auto* r = new (std::nothrow) LayerRecord();
  if (!r) {
    errors_.report_error_at(100010, true);
    return nullptr;
  }
  node->record = r;
  return r;
}

// Each node sharing the record adds one reference, which release takes back. As in create_record,
// a record the node already held would not be released.
void LayerTree::share_record(LayerNode* node, LayerRecord* record) {
  node->record = record;
  ++record->reference_count;
}

LayerRecord* LayerTree::create_layer_set(std::string_view path, int width, int height,
                                         int64_t z_order) {
  LayerNode* node = create_node(root_.get(), path, 1, z_order);
  if (!node) return nullptr;
  LayerRecord* r = create_record(node);
  if (!r) {
    // The node is already linked into the tree, so it has to be removed again; delete_node copes
    // with a node that has no record.
    delete_node(node);
    return nullptr;
  }
  r->width = r->base_width = width;
  r->height = r->base_height = height;
  // A 0 x 0 set is valid and simply has no pixels.
  if (width != 0 || height != 0) {
    if (allocate_pixels(r->source, width, height, node->name) != 0) {
      delete_node(node);
      return nullptr;
    }
    r->pixels = &r->source;
  }
  // Bounds are inclusive, so a 640 x 480 set gets {0, 0, 639, 479}. The rectangle and its valid
  // flag must be set before mark_own, which does nothing but set layers_changed for an invalid one
  // outside flat mode.
  r->update_rect = {0, 0, width - 1, height - 1};
  r->update_valid = 1;
  r->resized = 1;
  mark_own(node);
  return r;
}

int LayerTree::allocate_layer_pixels(LayerNode* node, int width, int height) {
  LayerRecord& r = *node->record;
  if (allocate_pixels(r.source, width, height, node->name) != 0) return -1;
  // The record's fields change only once the allocation has succeeded. Pointing pixels back at the
  // source matters because the display copy is dropped just below.
  r.width = r.base_width = width;
  r.height = r.base_height = height;
  r.pixels = &r.source;
  r.display.reset();
  r.display_stamp = 0;
  return 0;
}

// Returns 0, or -1 after reporting an error. The message callbacks are optional; the error is
// reported with or without them.
int LayerTree::allocate_pixels(PixelBuffer& buffer, int width, int height, std::string_view name) {
  switch (buffer.allocate(width, height)) {
    case PixelBuffer::Result::ok:
      return 0;
    case PixelBuffer::Result::too_wide:
      if (message_box)
        message_box(format_message(utf8_to_sjis("ＣＧサイズが大きすぎます。X=%d, Y=%d"),
                                   {FormatArg(width), FormatArg(height)}));
      errors_.report_error_at(100010, true);
      return -1;
    case PixelBuffer::Result::no_memory:
      if (notice)
        notice(format_message(utf8_to_sjis("メモリ確保エラーです。[%s](%d, %d)"),
                              {FormatArg(name), FormatArg(width), FormatArg(height)}));
      errors_.report_error_at(104030, true, {FormatArg("")});
      return -1;
  }
  return -1;
}

// A node with a parent must go through reorder, which keeps the sibling list sorted; a node
// without one has no list to keep.
void LayerTree::set_z_order(LayerNode* node, int64_t z_order) {
  if (node->parent)
    node->parent->reorder(node, z_order);
  else
    node->z_order = z_order;
}

// Exchanges name, hash and z-order while the records and children stay with their nodes. If a is
// "bg" at 1 and b is "fg" at 5, the picture held by a is afterwards found as "fg" at 5. Nodes
// under different parents stay under their own parent.
void LayerTree::swap_nodes(LayerNode* a, LayerNode* b) {
  if (a == b) return;
  TreeNode* pa = a->parent;
  TreeNode* pb = b->parent;
  std::swap(a->z_order, b->z_order);
  std::swap(a->name, b->name);
  std::swap(a->hash, b->hash);
  // The child index must follow the new hashes, and the lists stay sorted by z-order.
  if (pa && pa == pb) {
    // Both hashes are already exchanged at this point, so each node is indexed under its new name.
    pa->reindex(a);
    pa->reindex(b);
    pa->exchange_places(a, b);
    return;
  }
  if (pa) {
    // z_order already holds the new value; the call to reorder is what moves the node to its
    // sorted place.
    pa->reindex(a);
    pa->reorder(a, a->z_order);
  }
  if (pb) {
    pb->reindex(b);
    pb->reorder(b, b->z_order);
  }
}

// Drops this node's reference and deletes the record with the last one, so a shared record
// survives until all of its nodes have let go.
void LayerTree::release(LayerNode* node) {
  LayerRecord* r = node->record;
  node->record = nullptr;
  if (!r) return;
  // Texture, frame-sequence and E-mote resources belong to the record and go with it.
  if (--r->reference_count <= 0) delete r;
}

void LayerTree::delete_node(LayerNode* node) {
  if (!node || node == root_.get()) return;
  // A node with children takes them along: leaving them would lose them for the rest of the run.
  while (node->first()) delete_node(node->first());
  // window_flag is read from the record, so this must come before release; otherwise window_sets
  // would keep a pointer to a deleted node.
  if (node->record && node->record->window_flag)
    for (auto& w : window_sets)
      if (w == node) w = nullptr;
  if (node->parent) node->parent->detach(node);
  release(node);
  delete node;
}

void LayerTree::delete_tree(LayerNode* node) {
  delete_node(node);
}

// --- update rectangles -------------------------------------------------------------------------

bool LayerTree::merge_rect(LayerNode* node, Rect& rect) {
  // The rectangle is both input and output: the caller gets back the part that was merged. For a
  // 100 x 100 record, {50, 50, 149, 149} becomes {50, 50, 99, 99}.
  LayerRecord* r = node->record;
  if (!r) return false;
  if (!is_zero_size(*r)) {
    const Rect bounds{0, 0, int64_t(r->width) - 1, int64_t(r->height) - 1};
    const Rect clipped = intersect(rect, bounds);
    if (rect.empty() || clipped.empty()) {
      rect = {kDiscarded, kDiscarded, kDiscarded, kDiscarded};
      return false;
    }
    rect = clipped;
  }
  r->window_changed = 1;
  // The first merge of a frame replaces what the last frame left; later ones grow the rectangle to
  // enclose both. {0, 0, 9, 9} and {50, 50, 59, 59} give {0, 0, 59, 59}, including the space
  // between.
  r->update_rect = (r->merge_counter == 0 || !r->update_valid) ? rect : unite(r->update_rect, rect);
  r->update_valid = 1;
  ++r->merge_counter;
  return true;
}

void LayerTree::propagate(LayerNode* node, Rect rect) {
  // Upwards from node's parent, each step in the parent's coordinates; the root takes nothing.
  for (LayerNode* p = node->parent_layer(); p && p != root_.get(); p = p->parent_layer()) {
    // Adding the child's position converts to the parent's coordinates: {0, 0, 9, 9} in a child at
    // (20, 30) becomes {20, 30, 29, 39}.
    const LayerRecord* child = node->record;
    rect.x0 += child->x, rect.x1 += child->x;
    rect.y0 += child->y, rect.y1 += child->y;
    // Once a parent clips the area away completely, nothing of it can show further up, so the
    // climb ends.
    if (!merge_rect(p, rect)) return;
    node = p;
  }
}

// Marks the node's full area in its parents and leaves its own update rectangle alone. Visibility
// is not checked, so a layer that has just been hidden still gets its old area redrawn.
void LayerTree::mark_whole(LayerNode* node) {
  if (!node || !node->record) return;
  const LayerRecord& r = *node->record;
  propagate(node, {0, 0, int64_t(r.width) - 1, int64_t(r.height) - 1});
  layers_changed = true;
}

// (ox, oy) is the position of the set inside the target and grows with each level: a set at x 10
// holding a layer at x 5 puts that layer at 15 in the target.
void LayerTree::merge_children_flat(LayerNode* set, LayerNode* target, int64_t ox, int64_t oy) {
  for (LayerNode* c = set->first(); c; c = c->after()) {
    const LayerRecord* r = c->record;
    if (!r) continue;
    // Flat mode draws a set's children whatever the set's own visibility: recurse regardless.
    if (c->kind == 1) merge_children_flat(c, target, ox + r->x, oy + r->y);
    if (!r->visible || r->opacity <= 0 || r->texture_kind != 0) continue;
    // A masked layer at progress 0 adds no area.
    if (!r->mask_name.empty() && r->mask_progress == 0) continue;
    Rect rect{ox + r->x, oy + r->y, ox + r->x + r->width - 1, oy + r->y + r->height - 1};
    merge_rect(target, rect);
  }
}

void LayerTree::mark_own(LayerNode* node) {
  if (!node || !node->record) return;
  if (flat_composite && node->kind == 1) merge_children_flat(node, node, 0, 0);
  LayerRecord& r = *node->record;
  if (r.update_valid) {
    // Works on a copy, because merge_rect overwrites its argument with the discard marker when it
    // rejects it. On success the copy holds the clipped area, which is what the parents receive.
    Rect rect = r.update_rect;
    if (merge_rect(node, rect)) propagate(node, rect);
  }
  layers_changed = true;
}

void LayerTree::update_tree() {
  // Children before siblings, iteratively so deep trees cannot exhaust the stack.
  LayerNode* n = root_ ? root_->first() : nullptr;
  while (n) {
    LayerRecord* r = n->record;
    if (r) {
      bool changed = false;
      if (r->pending_visible_flag) {
        r->pending_visible_flag = 0;
        // Compared before the assignment, so setting a value the layer already has causes no
        // redraw.
        changed |= r->visible != r->pending_visible;
        r->visible = r->pending_visible;
      }
      if (r->pending_opacity_flag) {
        r->pending_opacity_flag = 0;
        changed |= r->opacity != r->pending_opacity;
        r->opacity = r->pending_opacity;
      }
      if (changed) {
        if (n->kind == 1)
          mark_own(n);
        else
          mark_whole(n);
      }
    }
    if (n->first()) {
      n = n->first();
      continue;
    }
    // With no sibling left, climbs until an ancestor has one; reaching the root ends the walk.
    while (n && !n->after()) {
      n = n->parent_layer();
      if (n == root_.get()) n = nullptr;
    }
    if (n) n = n->after();
  }
}

// Visits the root and every node below it, hidden ones included, so that no merge state carries
// over into the next frame.
void LayerTree::end_frame() {
  if (!root_) return;
  LayerNode* n = root_.get();
  while (n) {
    if (LayerRecord* r = n->record) {
      r->previous_merge_counter = r->merge_counter;
      // An empty rectangle needs x1 below x0; with inclusive bounds, all zeros would still mean
      // one pixel.
      r->presentation_rect = {0, 0, -1, -1};
      r->merge_counter = 0;
      r->update_valid = 0;
      r->window_changed = 0;
    }
    if (n->first()) {
      n = n->first();
      continue;
    }
    while (n && !n->after()) n = n->parent_layer();
    if (n) n = n->after();
  }
}

}  // namespace kestro::graphics

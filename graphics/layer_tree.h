#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/layer_record.h"
#include "graphics/pixel_workers.h"
#include "graphics/row_kernels.h"

namespace kestro {
class ErrorReporter;
}

namespace kestro::graphics {

// The layer tree of the engine ("W0" and the other windows' layer sets under one root), with the
// operations that commands, effects, loaders and the frame loop call. Paths handed to the node
// operations are full paths from the root (see normalize_layer_path), e.g. "W0/bg".
class LayerTree {
 public:
  explicit LayerTree(ErrorReporter& errors);
  ~LayerTree();
  LayerTree(const LayerTree&) = delete;
  LayerTree& operator=(const LayerTree&) = delete;

  // --- settings and hooks -------------------------------------------------------------------
  bool flat_composite = true;  // start-up setting
  const RowKernels* kernels = &row_kernels(KernelLevel::scalar);
  PixelWorkers* workers = nullptr;          // null: blits run on the calling thread
  uint64_t frame_counter = 0;               // the engine's frame counter, for display stamps
  bool layers_changed = false;              // set by every change that needs a redraw
  std::string current_directory = "W0";     // text system value 128
  bool sharpen_bilinear = true;             // start-up setting: the bilinear resize's fractions
  std::minstd_rand effect_random;           // the pixel shuffle's permutations
  std::array<LayerNode*, 4> window_sets{};  // the layer set each window shows
  // A plain message box (Shift-JIS text) and the silent notice hook; both may be empty.
  std::function<void(const std::string&)> message_box;
  std::function<void(const std::string&)> notice;

  // --- the tree -----------------------------------------------------------------------------
  // Makes the root (width x height, at 0, 0) and under it the layer set "W0" of the same size
  // (z-order 1), bound to window 0. Returns 0 or -1 after an error report.
  int create_root_trees(int width, int height);
  LayerNode* root() const { return root_.get(); }

  // kind: 0 layer, 1 layer set, anything else either.
  LayerNode* find_node(LayerNode* start, std::string_view path, int kind) const;
  LayerNode* create_node(LayerNode* start, std::string_view path, int kind, int64_t z_order);
  LayerRecord* create_record(LayerNode* node);
  void share_record(LayerNode* node, LayerRecord* record);
  LayerRecord* create_layer_set(std::string_view path, int width, int height, int64_t z_order);
  void set_z_order(LayerNode* node, int64_t z_order);
  // Exchanges z-order and name (with the hash) of two nodes and re-files both under their
  // parents, so lookups and drawing order follow the new names.
  void swap_nodes(LayerNode* a, LayerNode* b);
  void delete_node(LayerNode* node);
  void delete_tree(LayerNode* node);

  // Gives a layer a zero-filled image of width x height as its source pixels (the loaders and
  // drawing commands fill it). Returns 0 or -1 after an error report.
  int allocate_layer_pixels(LayerNode* node, int width, int height);
  // Allocates a pixel buffer with the engine's errors: width above 8192 (message box, 100010),
  // no memory (notice, 104030). Returns 0 or -1.
  int allocate_pixels(PixelBuffer& buffer, int width, int height, std::string_view name);

  // --- update rectangles --------------------------------------------------------------------
  // Clips `rect` to the node's record and unions it into its update rectangle. Returns false
  // (and sets the rectangle to -999999999) when it lies wholly outside.
  bool merge_rect(LayerNode* node, Rect& rect);
  void mark_whole(LayerNode* node);
  void mark_own(LayerNode* node);

  // --- each frame ---------------------------------------------------------------------------
  // Applies pending visibility and opacity everywhere and marks what they changed.
  void update_tree();
  // Redraws the update rectangle of a layer set. window: the window index, or -1 for a forced
  // composite; nested: true for nested mode (every set draws into its own canvas). Returns 0, or
  // -1 after an error report.
  int composite(LayerNode* set, int window, bool nested, int depth, const Rect* target,
                int64_t offset_x, int64_t offset_y);
  // The presentation epilogue: empties presentation rectangles, merge counters, valid and
  // window-changed flags of every record, so the next frame's rectangles start afresh.
  void end_frame();

 private:
  struct Walk;
  int composite_set(Walk& walk, LayerNode* set, int depth, const Rect* target, int64_t ox,
                    int64_t oy);
  struct Batch;
  int draw_child(Walk& walk, Batch& batch, LayerNode* set, LayerNode* child, PixelBuffer& dest,
                 const Rect& update, int64_t ox, int64_t oy);
  // Blits are collected per destination canvas and run together (see flush).
  struct Blit {
    uint8_t* dst;  // at the blit's left column
    const uint8_t* src;
    const uint8_t* mask;
    size_t dst_pitch, src_pitch, mask_pitch;
    int y, rows;  // destination rows y .. y + rows - 1
    size_t bytes;
    RowFn fn;  // null for a clear (mask job: null too)
    MaskRowFn mask_fn;
    int opacity;
    size_t weights;  // index into weights_ for a masked blit
  };
  struct Batch {
    std::vector<Blit> blits;
    std::vector<MaskWeights> weights;
  };
  void add_blit(Batch& batch, PixelBuffer& dest, LayerRecord& child, PixelBuffer& src,
                const PixelBuffer* mask, int sx, int sy, int dx, int dy, int w, int h);
  void add_clear(Batch& batch, PixelBuffer& dest, const Rect& rect);
  void flush(Batch& batch);
  void prepare_display_copy(LayerRecord& child, std::string_view name);
  void propagate(LayerNode* node, Rect rect);
  void merge_children_flat(LayerNode* set, LayerNode* target, int64_t ox, int64_t oy);
  void release(LayerNode* node);

  ErrorReporter& errors_;
  std::unique_ptr<LayerNode> root_;
  // One per nesting depth, reused from frame to frame; a deque keeps references to the outer
  // depths valid while a recursion adds a deeper one.
  std::deque<Batch> batches_;
};

}  // namespace kestro::graphics

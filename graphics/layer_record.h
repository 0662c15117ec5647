#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/gif_frame.h"
#include "base/pixel_buffer.h"
#include "base/tree_node.h"
#include "codecs/frame_sequence.h"

namespace kestro::graphics {

// x0, y0, x1, y1, inclusive.
struct Rect {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 < x0 || y1 < y0; }
  bool operator==(const Rect&) const = default;
};
inline Rect intersect(const Rect& a, const Rect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}
inline Rect unite(const Rect& a, const Rect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The properties and pixels of one layer or layer set. Several nodes may share one record
// (reference_count counts them).
struct LayerRecord {
  LayerRecord() = default;
  LayerRecord(const LayerRecord&) = delete;
  LayerRecord& operator=(const LayerRecord&) = delete;

  uint8_t window_flag = 0;
  int32_t previous_merge_counter = 0;
  int32_t merge_counter = 0;
  Rect presentation_rect;
  Rect update_rect;
  uint8_t update_valid = 0;
  uint8_t resized = 0;
  std::string mask_name;  // at most 260 bytes
  int64_t reference_count = 1;
  int64_t tag1 = 0, tag2 = 0;
  int64_t x = 0, y = 0;
  int32_t saturation = 128;
  int32_t colour_tone = 0x808080;
  int32_t width = 1, height = 1;
  uint8_t reserved_flag = 1;
  int16_t opacity = 256;
  int16_t mask_progress = 256;
  int16_t mask_sharpness = 0;
  uint8_t has_alpha = 0;
  uint8_t blend_mode = 0;
  uint8_t visible = 1;
  uint8_t pending_visible = 0;
  uint8_t pending_visible_flag = 0;
  int16_t pending_opacity = 0;
  uint8_t pending_opacity_flag = 0;
  uint8_t decoding = 0;
  // The image compositing reads: the source pixels or the display copy (null when there is none).
  PixelBuffer* pixels = nullptr;
  PixelBuffer source;
  PixelBuffer display;
  int64_t display_stamp = 0;
  int32_t base_width = 1, base_height = 1;
  uint8_t window_changed = 0;
  uint8_t buffer_reuse = 0;
  // The Direct3D-path state is stored for save data; the compositor only reads texture_kind.
  uint8_t texture_kind = 0;
  uint8_t texture_pixel_kind = 0;
  uint8_t column_count = 0, row_count = 0;
  int32_t max_tile_width = 0, max_tile_height = 0;
  std::array<int32_t, 32> column_widths{};
  std::array<int32_t, 32> row_heights{};
  int64_t fine_x = 0, fine_y = 0;
  int64_t scale_x = 10000, scale_y = 10000;
  int64_t rotation_centre_x = 0, rotation_centre_y = 0;
  std::array<int64_t, 3> further_transform{};
  std::array<float, 3> rotation_angles{};
  int32_t second_saturation = 128;
  int32_t second_colour_tone = 0x808080;
  uint8_t extra_byte = 0;
  std::string cross_fade_partner;
  int16_t cross_fade_level = 0;
  // The frames of the last GIF loaded into this layer (storage reused by index on the next one);
  // not part of the stored form, and a copy of a record starts without them.
  std::vector<GifFrame> gif_frames;
  // The frame sequence attached by the sequence command (none by default); a copy of a record
  // starts without one.
  std::unique_ptr<codecs::FrameSequence> frame_sequence;
};

// The stored form used by save data: 1680 bytes, every field at its fixed offset, little-endian;
// references are stored as 0.
inline constexpr size_t kStoredLayerRecordSize = 1680;
std::array<uint8_t, kStoredLayerRecordSize> store_layer_record(const LayerRecord& record);
// Reading a stored record back takes only its width and height. False when the block is short.
bool read_stored_layer_size(std::span<const uint8_t> block, int32_t& width, int32_t& height);

// A node of the layer tree: kind 0 layer, 1 layer set.
struct LayerNode : TreeNode {
  LayerRecord* record = nullptr;
  LayerNode* parent_layer() const { return static_cast<LayerNode*>(parent); }
  LayerNode* first() const { return static_cast<LayerNode*>(first_child); }
  LayerNode* last() const { return static_cast<LayerNode*>(last_child); }
  LayerNode* after() const { return static_cast<LayerNode*>(next); }
  LayerNode* before() const { return static_cast<LayerNode*>(previous); }
};

}  // namespace kestro::graphics

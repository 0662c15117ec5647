/*
 * Turns a layer record into its fixed-size save block and reads the size back out of such a block.
 * Each member is copied to a literal byte offset, so the offsets here are the format, independent
 * of the order of members in the struct. The writer and the reader share the offsets of width and
 * height and must change together.
 */
#include "graphics/layer_record.h"

#include <cstring>

namespace kestro::graphics {

namespace {

struct Writer {
  std::array<uint8_t, kStoredLayerRecordSize>& out;
  // The member's declared type decides how many bytes are written: opacity is an int16_t at 162
  // and fills 162 and 163, directly before mask_progress at 164. Widening a member would therefore
  // overwrite its neighbour.
  template <class T>
  void put(size_t offset, T value) {
    std::memcpy(out.data() + offset, &value, sizeof value);  // the engine is little-endian
  }
  void rect(size_t offset, const Rect& r) {
    put(offset, r.x0);
    put(offset + 8, r.y0);
    put(offset + 16, r.x1);
    put(offset + 24, r.y1);
  }
};

}  // namespace

std::array<uint8_t, kStoredLayerRecordSize> store_layer_record(const LayerRecord& r) {
  // Zero-filled first, because the offsets leave gaps: nothing below writes 144 to 159, for
  // instance, nor the strings and pixel buffers.
  std::array<uint8_t, kStoredLayerRecordSize> out{};
  Writer w{out};
  w.put(0, r.window_flag);
  w.put(4, r.previous_merge_counter);
  w.put(8, r.merge_counter);
  w.rect(16, r.presentation_rect);
  w.rect(48, r.update_rect);
  w.put(80, r.update_valid);
  w.put(81, r.resized);
  w.put(88, r.reference_count);
  w.put(96, r.tag1);
  w.put(104, r.tag2);
  w.put(112, r.x);
  w.put(120, r.y);
  w.put(128, r.saturation);
  w.put(132, r.colour_tone);
  w.put(136, r.width);
  w.put(140, r.height);
  w.put(160, r.reserved_flag);
  w.put(162, r.opacity);
  w.put(164, r.mask_progress);
  w.put(166, r.mask_sharpness);
  w.put(168, r.has_alpha);
  w.put(169, r.blend_mode);
  w.put(171, r.visible);
  w.put(172, r.pending_visible);
  w.put(173, r.pending_visible_flag);
  w.put(174, r.pending_opacity);
  w.put(176, r.pending_opacity_flag);
  w.put(177, r.decoding);
  w.put(232, r.display_stamp);
  w.put(240, r.base_width);
  w.put(244, r.base_height);
  w.put(257, r.window_changed);
  w.put(258, r.buffer_reuse);
  w.put(268, r.texture_kind);
  w.put(269, r.texture_pixel_kind);
  w.put(270, r.column_count);
  w.put(271, r.row_count);
  w.put(272, r.max_tile_width);
  w.put(276, r.max_tile_height);
  // Each table takes 32 x 4 = 128 bytes: column widths fill 280 to 407 and row heights 408 to 535,
  // right up to fine_x at 536.
  for (size_t i = 0; i < 32; ++i) {
    w.put(280 + i * 4, r.column_widths[i]);
    w.put(408 + i * 4, r.row_heights[i]);
  }
  w.put(536, r.fine_x);
  w.put(544, r.fine_y);
  w.put(552, r.scale_x);
  w.put(560, r.scale_y);
  w.put(568, r.rotation_centre_x);
  w.put(576, r.rotation_centre_y);
  for (size_t i = 0; i < 3; ++i) {
    w.put(584 + i * 8, r.further_transform[i]);
    w.put(608 + i * 4, r.rotation_angles[i]);
  }
  w.put(620, r.second_saturation);
  w.put(624, r.second_colour_tone);
  w.put(628, r.extra_byte);
  w.put(636, r.cross_fade_level);
  return out;
}

bool read_stored_layer_size(std::span<const uint8_t> block, int32_t& width, int32_t& height) {
  // The whole record must be present although only eight bytes are read; on false, width and
  // height keep the caller's values.
  if (block.size() < kStoredLayerRecordSize) return false;
  std::memcpy(&width, block.data() + 136, 4);
  std::memcpy(&height, block.data() + 140, 4);
  return true;
}

}  // namespace kestro::graphics

/*
 * Builds a layer's image record, raw or compressed, and reads either form back. Both builders lay
 * out the same bytes: two little-endian lengths, the stored layer record, then the pixels; one
 * copies them into a vector, the other passes them as pieces to the compressor. One reader points
 * into a record already inflated, while the other inflates the head first and asks for a
 * destination only once its sizes agree.
 */
#include "persistence/layer_image_record.h"

#include <cstring>

#include "base/bytes.h"
#include "persistence/save_blocks.h"
#include "resources/compression.h"

namespace kestro {

std::vector<uint8_t> encode_layer_image(const graphics::LayerRecord& record) {
  // A negative side counts as 0; cast to size_t it would become a huge count.
  const int w = std::max(record.width, 0), h = std::max(record.height, 0);
  const size_t count = size_t(w) * 4 * size_t(h);
  std::vector<uint8_t> out(8 + graphics::kStoredLayerRecordSize + count);
  store_le32(out.data(), uint32_t(graphics::kStoredLayerRecordSize));
  store_le32(out.data() + 4, uint32_t(count));
  const auto stored = graphics::store_layer_record(record);
  std::memcpy(out.data() + 8, stored.data(), stored.size());
  const graphics::PixelBuffer& src = record.source;
  // A source of another size is not copied either: the vector's zero fill stays as the pixels.
  if (src && src.width() == w && src.height() == h && count > 0)
    std::memcpy(out.data() + 8 + stored.size(), src.data(), count);
  return out;
}

std::vector<uint8_t> layer_image_block(const graphics::LayerRecord& record) {
  const int w = std::max(record.width, 0), h = std::max(record.height, 0);
  const size_t count = size_t(w) * 4 * size_t(h);
  uint8_t head[8];
  store_le32(head, uint32_t(graphics::kStoredLayerRecordSize));
  store_le32(head + 4, uint32_t(count));
  const auto stored = graphics::store_layer_record(record);
  const graphics::PixelBuffer& src = record.source;
  // Stays empty when the source fits, so zeros are allocated only for a layer without usable
  // pixels.
  const std::vector<uint8_t> blank(src && src.width() == w && src.height() == h ? 0 : count);
  const std::span<const uint8_t> parts[] = {
      head, stored, blank.empty() ? std::span<const uint8_t>(src.data(), count) : blank};
  // An array of spans selects the overload in save_blocks, not this function; the pieces must live
  // until it returns.
  return layer_image_block(parts);
}

int load_layer_image_block(std::span<const uint8_t> block,
                           const std::function<uint8_t*(int32_t, int32_t)>& pixels_for) {
  if (block.size() < kBlockHeaderSize) return kErrorDamagedBlock;
  const BlockHeader h = read_block_header(block.data());
  const std::span<const uint8_t> stored = block.subspan(kBlockHeaderSize);
  constexpr size_t kHead = 8 + graphics::kStoredLayerRecordSize;
  // Deflate turns a byte into at most about 1032: a larger claim is damage, found before any
  // buffer is made for it.
  if (h.type != 1 || h.stored != stored.size() || h.raw < kHead ||
      uint64_t(h.raw) > uint64_t(stored.size()) * 1040 + 64)
    return kErrorDamagedBlock;
  InflateReader in(stored.data(), stored.size());
  uint8_t head[kHead];
  if (in.read(head, kHead) != kInflateOk) return kInflateFailed;
  SavedImage image;
  const uint64_t count = load_le32(head + 4);
  // The head is checked as a whole record would be, with the pixels still to come.
  if (load_le32(head) != graphics::kStoredLayerRecordSize ||
      !graphics::read_stored_layer_size({head + 8, graphics::kStoredLayerRecordSize}, image.width,
                                        image.height) ||
      image.width < 1 || image.height < 1 || image.height > kMaxSavedImageSide ||
      uint64_t(image.width) * 4 * uint64_t(image.height) != count)
    return kErrorBadImageRecord;
  // A 2 x 3 image has count 24, so with the 1680-byte stored record the header must claim 8 + 1680
  // + 24 = 1712.
  if (h.raw != kHead + count) return kErrorDamagedBlock;
  uint8_t* pixels = pixels_for(image.width, image.height);
  if (!pixels) return -1;
  if (in.read(pixels, size_t(count)) != kInflateOk) return kInflateFailed;
  const int end = in.finish();
  return end == kInflateOk ? 0 : end == kInflateTooSmall ? kErrorDamagedBlock : kInflateFailed;
}

int read_layer_image(std::span<const uint8_t> raw, SavedImage& out) {
  ByteReader r(raw);
  const uint32_t record_size = r.u32();
  const uint32_t count = r.u32();
  if (r.failed() || record_size != graphics::kStoredLayerRecordSize) return kErrorBadImageRecord;
  const std::span<const uint8_t> stored = r.bytes(record_size);
  int32_t w = 0, h = 0;
  if (r.failed() || !graphics::read_stored_layer_size(stored, w, h)) return kErrorBadImageRecord;
  if (w < 1 || h < 1 || h > kMaxSavedImageSide) return kErrorBadImageRecord;
  // The width has no upper limit here, so the product is taken in 64 bits: 2^30 x 4 x 1 would wrap
  // to 0 in 32 bits and match a count of 0.
  if (uint64_t(w) * 4 * uint64_t(h) != count || r.remaining() != count) return kErrorBadImageRecord;
  out.width = w;
  out.height = h;
  // A view into `raw`, which must outlive `out`.
  out.pixels = r.bytes(count);
  return 0;
}

}  // namespace kestro

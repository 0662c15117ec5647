#include "persistence/layer_image_record.h"

#include <cstring>

#include "base/bytes.h"

namespace kestro {

std::vector<uint8_t> encode_layer_image(const graphics::LayerRecord& record) {
  const int w = std::max(record.width, 0), h = std::max(record.height, 0);
  const size_t count = size_t(w) * 4 * size_t(h);
  std::vector<uint8_t> out(8 + graphics::kStoredLayerRecordSize + count);
  store_le32(out.data(), uint32_t(graphics::kStoredLayerRecordSize));
  store_le32(out.data() + 4, uint32_t(count));
  const auto stored = graphics::store_layer_record(record);
  std::memcpy(out.data() + 8, stored.data(), stored.size());
  const graphics::PixelBuffer& src = record.source;
  if (src && src.width() == w && src.height() == h && count > 0)
    std::memcpy(out.data() + 8 + stored.size(), src.data(), count);
  return out;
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
  if (uint64_t(w) * 4 * uint64_t(h) != count || r.remaining() != count)
    return kErrorBadImageRecord;
  out.width = w;
  out.height = h;
  out.pixels = r.bytes(count);
  return 0;
}

}  // namespace kestro

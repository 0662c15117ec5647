#include "persistence/save_blocks.h"

#include <algorithm>
#include <memory>
#include <new>

#include "base/bytes.h"
#include "resources/compression.h"

namespace kestro {

namespace {

// The most a compressed byte can stand for: zlib's deflate reaches about 1032 to 1, Snappy's
// three-byte copy 64 bytes. A raw size beyond these for its stored size is a bomb or damage,
// refused before anything is allocated for it.
constexpr uint64_t kDeflateRatio = 1040;
constexpr uint64_t kSnappyRatio = 32;

std::vector<uint8_t> with_header(BlockHeader h, std::span<const uint8_t> stored) {
  h.stored = uint32_t(stored.size());
  std::vector<uint8_t> out(kBlockHeaderSize + stored.size());
  write_block_header(out.data(), h);
  std::copy(stored.begin(), stored.end(), out.begin() + kBlockHeaderSize);
  return out;
}

std::vector<uint8_t> snappy(std::span<const uint8_t> raw) {
  std::vector<uint8_t> out(snappy_compressed_length(raw.size()));
  size_t n = out.size();
  if (snappy_compress_block(raw.data(), raw.size(), out.data(), &n) != 0) return {};
  out.resize(n);
  return out;
}

// Deflate with the room the stored format allows (raw x 12 / 10), or zlib's bound when that is
// larger, so that a small record that does not compress still fits.
bool deflate(std::span<const uint8_t> raw, int level, std::vector<uint8_t>& out) {
  out.resize(std::max(raw.size() * 12 / 10, zlib_deflate_bound(raw.size())));
  size_t n = out.size();
  if (zlib_deflate(out.data(), &n, raw.data(), raw.size(), level) != 0) return false;
  out.resize(n);
  return true;
}

// Decompresses exactly `raw` bytes, or fails with the box code of the codec (kNoMemory when the
// buffer cannot be had, kErrorDamagedBlock when the claim is impossible).
int inflate_exact(std::span<const uint8_t> stored, uint64_t raw, std::vector<uint8_t>& out) {
  if (raw > stored.size() * kDeflateRatio + 64) return kErrorDamagedBlock;
  try {
    out.resize(size_t(raw));
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  size_t n = out.size();
  if (zlib_inflate(out.data(), &n, stored.data(), stored.size()) != kInflateOk)
    return kInflateFailed;
  return n == raw ? 0 : kErrorDamagedBlock;
}

int snappy_exact(std::span<const uint8_t> stored, uint64_t raw, std::vector<uint8_t>& out) {
  size_t claimed = 0;
  if (!snappy_plain_length(stored.data(), stored.size(), &claimed)) return kSnappyFailed;
  // The compressor's own length must be the header's, so neither sizes the buffer alone.
  if (claimed != raw || raw > stored.size() * kSnappyRatio + 64) return kErrorDamagedBlock;
  try {
    out.resize(size_t(raw));
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  size_t n = out.size();
  if (snappy_uncompress_block(stored.data(), stored.size(), out.data(), &n) != 0)
    return kSnappyFailed;
  return n == raw ? 0 : kErrorDamagedBlock;
}

}  // namespace

BlockHeader read_block_header(const uint8_t* p) {
  return {p[0], p[1], load_le16(p + 2), load_le32(p + 4), load_le32(p + 8)};
}

void write_block_header(uint8_t* p, const BlockHeader& h) {
  p[0] = h.type;
  p[1] = h.marker;
  store_le16(p + 2, h.variable);
  store_le32(p + 4, h.stored);
  store_le32(p + 8, h.raw);
}

std::vector<uint8_t> variable_block(uint16_t variable, std::span<const uint8_t> record) {
  return with_header({0, 1, variable, 0, uint32_t(record.size())}, snappy(record));
}

std::vector<uint8_t> layer_image_block(std::span<const uint8_t> record) {
  const std::span<const uint8_t> parts[] = {record};
  return layer_image_block(parts);
}

std::vector<uint8_t> layer_image_block(std::span<const std::span<const uint8_t>> record_parts) {
  size_t raw = 0;
  for (const auto& part : record_parts) raw += part.size();
  // Left uninitialised: deflate writes what it uses, and an image's room is megabytes.
  const size_t room = std::max(raw * 12 / 10, zlib_deflate_bound(raw));
  const std::unique_ptr<uint8_t[]> stored(new (std::nothrow) uint8_t[room]);
  size_t n = room;
  if (!stored || zlib_deflate_parts(stored.get(), &n, record_parts, 9) != 0) return {};
  return with_header({1, 1, 0, 0, uint32_t(raw)}, {stored.get(), n});
}

std::vector<uint8_t> variables_block(std::span<const InnerRecord> records) {
  std::vector<uint8_t> stored;
  uint64_t raw = 0;
  for (const InnerRecord& r : records) {
    const std::vector<uint8_t> inner = variable_block(r.variable, r.record);
    stored.insert(stored.end(), inner.begin(), inner.end());
    raw += r.record.size();
  }
  return with_header({2, 1, 0, 0, uint32_t(raw)}, stored);
}

int open_block(std::span<const uint8_t> block, OpenedBlock& out) {
  if (block.size() < kBlockHeaderSize) return kErrorDamagedBlock;
  const BlockHeader h = read_block_header(block.data());
  const std::span<const uint8_t> stored = block.subspan(kBlockHeaderSize);
  if (h.stored != stored.size() || h.type > 2) return kErrorDamagedBlock;
  out.type = BlockType(h.type);
  out.variable = h.variable;
  switch (out.type) {
    case BlockType::variable:
      if (h.raw > kMaxVariableRecordSize) return kErrorDamagedBlock;
      return snappy_exact(stored, h.raw, out.record);
    case BlockType::layer_image:
      if (h.raw > kMaxBlockRawSize) return kErrorDamagedBlock;
      return inflate_exact(stored, h.raw, out.record);
    case BlockType::variables:
      break;
  }
  if (h.raw > kMaxBlockRawSize) return kErrorDamagedBlock;
  uint64_t raw_total = 0;
  for (size_t pos = 0; pos < stored.size();) {
    if (stored.size() - pos < kBlockHeaderSize) return kErrorDamagedBlock;
    const BlockHeader ih = read_block_header(stored.data() + pos);
    pos += kBlockHeaderSize;
    raw_total += ih.raw;
    if (ih.type != 0 || ih.stored > stored.size() - pos || ih.raw > kMaxVariableRecordSize ||
        raw_total > h.raw)
      return kErrorDamagedBlock;
    InnerRecord& inner = out.inner.emplace_back();
    inner.variable = ih.variable;
    if (const int rc = snappy_exact(stored.subspan(pos, ih.stored), ih.raw, inner.record))
      return rc;
    pos += ih.stored;
  }
  return raw_total == h.raw ? 0 : kErrorDamagedBlock;
}

std::vector<uint8_t> slot_package(const SaveSlots& slots) {
  std::vector<uint8_t> out(kBlockHeaderSize);
  uint64_t raw_total = 0;
  std::vector<uint8_t> deflated;
  for (const std::vector<uint8_t>& slot : slots) {
    uint8_t lengths[8];
    deflated.clear();
    if (!slot.empty() && !deflate(slot, 1, deflated)) return {};
    store_le32(lengths, uint32_t(slot.size()));
    store_le32(lengths + 4, uint32_t(deflated.size()));
    out.insert(out.end(), lengths, lengths + 8);
    out.insert(out.end(), deflated.begin(), deflated.end());
    raw_total += slot.size() + 8;
  }
  write_block_header(out.data(),
                     {0, 1, 0, uint32_t(out.size() - kBlockHeaderSize), uint32_t(raw_total)});
  return out;
}

int unpack_slot_package(std::span<const uint8_t> block, SaveSlots& out) {
  if (block.size() < kBlockHeaderSize) return kErrorDamagedBlock;
  const BlockHeader h = read_block_header(block.data());
  ByteReader r(block.subspan(kBlockHeaderSize));
  if (h.type != 0 || h.stored != r.remaining()) return kErrorDamagedBlock;
  // Unpacked aside and taken over only whole, so a damaged package leaves the slots as they were.
  SaveSlots slots;
  uint64_t raw_total = 0;
  for (std::vector<uint8_t>& slot : slots) {
    const uint32_t raw = r.u32();
    const uint32_t stored = r.u32();
    const std::span<const uint8_t> bytes = r.bytes(stored);
    raw_total += uint64_t(raw) + 8;
    if (r.failed() || raw_total > h.raw || raw > kMaxBlockRawSize) return kErrorDamagedBlock;
    if (raw != 0 && inflate_exact(bytes, raw, slot) != 0) return kErrorDamagedBlock;
  }
  if (r.remaining() != 0 || raw_total != h.raw) return kErrorDamagedBlock;
  out = std::move(slots);
  return 0;
}

}  // namespace kestro

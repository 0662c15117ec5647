#include "resources/pack_entry.h"

#include <array>
#include <limits>
#include <new>

#include "base/bytes.h"
#include "base/hash.h"
#include "resources/compression.h"
#include "resources/pack_format.h"
#include "resources/pack_index.h"
#include "resources/pack_source.h"

namespace kestro {

namespace {

constexpr size_t kBlock = pack::kRecoveryBlockSize;

uint16_t block_check(const uint8_t* p, size_t n) {
  return uint16_t(crc32_ieee(p, n) & 0xFFFF);
}

// zlib cannot expand data by more than about 1032:1; a size beyond that cannot be an entry's.
bool plausible_inflated_size(uint64_t size, uint64_t stored) {
  return size <= stored * 1040 + 64;
}

}  // namespace

RepairResult check_and_repair(std::span<uint8_t> data, uint32_t checksum, const PackSource& source,
                              uint64_t recovery_pos) {
  if (murmur_hash2(data.data(), data.size()) == checksum) return RepairResult::good;
  const size_t length = data.size();
  uint8_t head[8];
  if (!source.read(recovery_pos, head, sizeof head)) return RepairResult::failed;
  const int32_t parity_length = int32_t(load_le32(head));
  const int32_t blocks = int32_t(load_le32(head + 4));
  // Only the layout that the writer produces can be trusted to describe this data: one 1 KiB
  // parity and one check per block of it.
  if (parity_length != int32_t(kBlock)) return RepairResult::failed;
  const size_t block_count = (length + kBlock - 1) / kBlock;
  if (blocks < 0 || size_t(blocks) != block_count) return RepairResult::failed;
  std::vector<uint8_t> checks(block_count * 2);
  std::array<uint8_t, kBlock> parity;
  if (!source.read(recovery_pos + 8, checks.data(), checks.size()) ||
      !source.read(recovery_pos + 8 + checks.size(), parity.data(), kBlock))
    return RepairResult::failed;

  std::array<uint8_t, kBlock> column_xor{};
  for (size_t i = 0; i < length; ++i) column_xor[i % kBlock] ^= data[i];
  for (size_t j = 0; j < block_count; ++j) {
    uint8_t* block = data.data() + j * kBlock;
    const size_t n = std::min(kBlock, length - j * kBlock);
    if (block_check(block, n) == load_le16(checks.data() + 2 * j)) continue;
    for (size_t k = 0; k < n; ++k)
      if (parity[k] != column_xor[k]) {
        // The XOR of this column in every other block is the column's XOR without this byte.
        const uint8_t others = uint8_t(column_xor[k] ^ block[k]);
        block[k] = uint8_t(parity[k] ^ others);
      }
  }
  return murmur_hash2(data.data(), data.size()) == checksum ? RepairResult::repaired
                                                            : RepairResult::failed;
}

std::vector<uint8_t> build_recovery_block(std::span<const uint8_t> stored, bool with_parity) {
  std::vector<uint8_t> out(4, 0);
  if (!with_parity || stored.empty()) return out;
  const size_t block_count = (stored.size() + kBlock - 1) / kBlock;
  out.resize(8 + block_count * 2 + kBlock, 0);
  store_le32(out.data(), uint32_t(kBlock));
  store_le32(out.data() + 4, uint32_t(block_count));
  uint8_t* parity = out.data() + 8 + block_count * 2;
  for (size_t j = 0; j < block_count; ++j) {
    const size_t n = std::min(kBlock, stored.size() - j * kBlock);
    store_le16(out.data() + 8 + 2 * j, block_check(stored.data() + j * kBlock, n));
  }
  for (size_t i = 0; i < stored.size(); ++i) parity[i % kBlock] ^= stored[i];
  return out;
}

PackEntryRead read_pack_entry(const PackSource& source, const PackRecord& record, FileBuffer& out) {
  PackEntryRead result;
  auto fail = [&](PackEntryStatus s) {
    result.status = s;
    out.clear();
    return result;
  };
  if (record.packing != pack::kStored && record.packing != pack::kZlib)
    return fail(PackEntryStatus::bad_packing);
  // A loaded file's size is an int32.
  if (record.size > uint32_t(std::numeric_limits<int32_t>::max()))
    return fail(PackEntryStatus::out_of_memory);

  if (record.packing == pack::kStored) {
    // Data that is not all inside the archive is damage; nothing could rebuild it.
    if (record.data_offset > source.size() || record.size > source.size() - record.data_offset) {
      result.damage_found = true;
      return fail(PackEntryStatus::damaged);
    }
    try {
      out.resize(record.size);
    } catch (const std::bad_alloc&) {
      return fail(PackEntryStatus::out_of_memory);
    }
    if (!source.read(record.data_offset, out.data(), out.size()))
      return fail(PackEntryStatus::damaged);
    RepairResult r = check_and_repair(std::span<uint8_t>(out.data(), out.size()), record.checksum,
                                      source, record.data_offset + record.size);
    result.damage_found = r != RepairResult::good;
    result.repaired = r == RepairResult::repaired;
    if (r == RepairResult::failed) return fail(PackEntryStatus::damaged);
    return result;
  }

  if (record.data_offset > source.size() ||
      record.stored_size > source.size() - record.data_offset ||
      !plausible_inflated_size(record.size, record.stored_size)) {
    result.damage_found = true;
    return fail(PackEntryStatus::damaged);
  }
  FileBuffer stored;
  try {
    stored.resize(record.stored_size);
    out.resize(record.size);
  } catch (const std::bad_alloc&) {
    return fail(PackEntryStatus::out_of_memory);
  }
  if (!source.read(record.data_offset, stored.data(), stored.size()))
    return fail(PackEntryStatus::damaged);
  bool repair_tried = false;
  for (;;) {
    size_t produced = out.size();
    int r = zlib_inflate(out.data(), &produced, stored.data(), stored.size());
    // A stream that ends short of the entry's size is as broken as one that fails.
    if (r == kInflateOk && produced != out.size()) r = kInflateDamaged;
    if (r == kInflateOk) return result;
    if (r == kInflateTooSmall) return fail(PackEntryStatus::buffer_too_small);
    if (r != kInflateDamaged) return fail(PackEntryStatus::inflate_failed);
    if (repair_tried) return fail(PackEntryStatus::damaged);
    repair_tried = true;
    RepairResult rr =
        check_and_repair(std::span<uint8_t>(stored.data(), stored.size()), record.checksum, source,
                         record.data_offset + record.stored_size);
    result.damage_found = true;
    if (rr != RepairResult::repaired) {
      result.damage_found = rr != RepairResult::good;
      return fail(PackEntryStatus::damaged);
    }
    result.repaired = true;
  }
}

}  // namespace kestro

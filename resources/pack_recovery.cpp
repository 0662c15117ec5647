#include "resources/pack_recovery.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/hash.h"
#include "resources/pack_source.h"

namespace kestro {

namespace {

constexpr size_t kBlock = pack::kRecoveryBlockSize;

uint16_t block_check(const uint8_t* p, size_t n) {
  return uint16_t(crc32_ieee(p, n) & 0xFFFF);
}

// Reads the recovery block's parity and says where its block checks start. Only the layout that
// the writer produces can be trusted to describe the data: one 1 KiB parity and one check per
// block of it. The parity lies after the checks, so once it is read the checks can be read too.
bool read_recovery(const PackSource& source, uint64_t pos, uint64_t length,
                   std::array<uint8_t, kBlock>& parity, uint64_t* checks_pos) {
  uint8_t head[8];
  if (!source.read(pos, head, sizeof head)) return false;
  const int32_t parity_length = int32_t(load_le32(head));
  const int32_t blocks = int32_t(load_le32(head + 4));
  if (parity_length != int32_t(kBlock)) return false;
  const uint64_t block_count = (length + kBlock - 1) / kBlock;
  if (blocks < 0 || uint64_t(blocks) != block_count) return false;
  *checks_pos = pos + 8;
  return source.read(*checks_pos + block_count * 2, parity.data(), kBlock);
}

}  // namespace

RepairResult check_and_repair(std::span<uint8_t> data, uint32_t checksum, const PackSource& source,
                              uint64_t recovery_pos) {
  if (murmur_hash2(data.data(), data.size()) == checksum) return RepairResult::good;
  const size_t length = data.size();
  std::array<uint8_t, kBlock> parity;
  uint64_t checks_pos = 0;
  if (!read_recovery(source, recovery_pos, length, parity, &checks_pos))
    return RepairResult::failed;
  const size_t block_count = (length + kBlock - 1) / kBlock;
  std::vector<uint8_t> checks(block_count * 2);
  if (!source.read(checks_pos, checks.data(), checks.size())) return RepairResult::failed;

  std::array<uint8_t, kBlock> column_xor{};
  for (size_t i = 0; i < length; ++i) column_xor[i % kBlock] ^= data[i];
  for (size_t j = 0; j < block_count; ++j) {
    uint8_t* block = data.data() + j * kBlock;
    const size_t n = std::min(kBlock, length - j * kBlock);
    if (block_check(block, n) == load_le16(checks.data() + 2 * j)) continue;
    // Where the parity disagrees with the column's XOR, the byte that makes them agree is the
    // parity XOR the column without this byte; that is the byte XOR their difference.
    for (size_t k = 0; k < n; ++k) block[k] ^= uint8_t(parity[k] ^ column_xor[k]);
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

bool StreamedStored::Reader::next(std::span<const uint8_t>* piece) {
  const size_t n = size_t(std::min<uint64_t>(kPiece, stored_.length_ - done_));
  piece_.resize(n);
  if (n == 0) {
    *piece = {};
    return true;
  }
  if (!stored_.source_.read(stored_.pos_ + done_, piece_.data(), n)) return false;
  if (stored_.repairing_) {
    // Pieces start on block boundaries, so each block is whole in one piece.
    const uint64_t first_block = done_ / kBlock;
    const size_t blocks = (n + kBlock - 1) / kBlock;
    checks_.resize(blocks * 2);
    if (!stored_.source_.read(stored_.checks_pos_ + first_block * 2, checks_.data(),
                              checks_.size()))
      return false;
    for (size_t j = 0; j < blocks; ++j) {
      uint8_t* block = piece_.data() + j * kBlock;
      const size_t m = std::min(kBlock, n - j * kBlock);
      if (block_check(block, m) == load_le16(checks_.data() + 2 * j)) continue;
      for (size_t k = 0; k < m; ++k) block[k] ^= stored_.change_[k];
    }
  }
  done_ += n;
  *piece = piece_;
  return true;
}

bool StreamedStored::hash(uint32_t* out) const {
  MurmurHash2Stream h(length_);
  Reader reader(*this);
  std::span<const uint8_t> piece;
  do {
    if (!reader.next(&piece)) return false;
    h.update(piece.data(), piece.size());
  } while (!piece.empty());
  *out = h.finish();
  return true;
}

RepairResult StreamedStored::check_and_repair(uint32_t checksum, uint64_t recovery_pos) {
  repairing_ = false;
  uint32_t h = 0;
  if (!hash(&h)) return RepairResult::failed;
  if (h == checksum) return RepairResult::good;
  std::array<uint8_t, kBlock> parity;
  if (!read_recovery(source_, recovery_pos, length_, parity, &checks_pos_))
    return RepairResult::failed;
  std::array<uint8_t, kBlock> column_xor{};
  Reader reader(*this);
  std::span<const uint8_t> piece;
  do {
    if (!reader.next(&piece)) return RepairResult::failed;
    // Pieces are whole blocks, so a byte's column is its place in the piece modulo the block.
    for (size_t i = 0; i < piece.size(); ++i) column_xor[i % kBlock] ^= piece[i];
  } while (!piece.empty());
  for (size_t k = 0; k < kBlock; ++k) change_[k] = uint8_t(parity[k] ^ column_xor[k]);
  repairing_ = true;
  if (!hash(&h) || h != checksum) {
    repairing_ = false;
    return RepairResult::failed;
  }
  return RepairResult::repaired;
}

}  // namespace kestro

#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kestro {

// A numbered data block as memory, slots and files hold it: a 12-byte header (type, 1, variable
// number, stored size, raw size) and the stored bytes.
enum class BlockType : uint8_t { variable = 0, layer_image = 1, variables = 2 };
inline constexpr size_t kBlockHeaderSize = 12;

struct BlockHeader {
  uint8_t type = 0;
  uint8_t marker = 1;
  uint16_t variable = 0;  // script variable ids are 0..65535
  uint32_t stored = 0;    // bytes after the header
  uint32_t raw = 0;       // the record's size before compression
};
BlockHeader read_block_header(const uint8_t* p);
void write_block_header(uint8_t* p, const BlockHeader& h);

inline constexpr int kErrorDamagedBlock = 108130;  // sizes that disagree, data past the end
// Plain message boxes of the load command, not numbered errors.
inline constexpr int kInflateFailed = -10;  // "Uncompress Error."
inline constexpr int kSnappyFailed = -11;   // "Snp Uncompress Error."
inline constexpr int kNoMemory = -12;       // "[Load]メモリ不足エラーです。"

// The largest record a block may claim: a whole variable's record (type 0) or the sum of a
// type-2 block's records, and an image record (type 1). Above these a raw size is damage, so
// no buffer is ever sized by a claim of gigabytes.
inline constexpr uint64_t kMaxVariableRecordSize = 40000000 + 4 * 11;
inline constexpr uint64_t kMaxBlockRawSize = uint64_t(1) << 28;

// Builders. Variable records go through Snappy, image records through deflate at level 9.
std::vector<uint8_t> variable_block(uint16_t variable, std::span<const uint8_t> record);
std::vector<uint8_t> layer_image_block(std::span<const uint8_t> record);
// The same for a record held in pieces (deflated as their concatenation), so that a layer's
// pixels are compressed where they lie.
std::vector<uint8_t> layer_image_block(std::span<const std::span<const uint8_t>> record_parts);
struct InnerRecord {
  uint16_t variable = 0;
  std::vector<uint8_t> record;
};
// Type 2: one type-0 block per record, back to back; the raw size is the sum of the records'.
std::vector<uint8_t> variables_block(std::span<const InnerRecord> records);

// A block read back: its records decompressed and their sizes checked against the header and
// against the compressor's own length.
struct OpenedBlock {
  BlockType type = BlockType::variable;
  uint16_t variable = 0;
  std::vector<uint8_t> record;     // types 0 and 1
  std::vector<InnerRecord> inner;  // type 2
};
// `block` is the header and exactly its stored bytes. Returns 0, kErrorDamagedBlock, or one of
// the box codes above.
int open_block(std::span<const uint8_t> block, OpenedBlock& out);

// The memory slots packed into block 1024: a type-0 header (stored total, raw total = the slot
// lengths + 8 each), then per slot its raw length, its stored length and, for a slot that holds
// data, its bytes deflated at level 1.
inline constexpr int kSaveSlots = 500;
using SaveSlots = std::array<std::vector<uint8_t>, kSaveSlots>;
// Empty when deflate runs out of memory ("圧縮エラー.").
std::vector<uint8_t> slot_package(const SaveSlots& slots);
// Fills every slot or, on any damage, none ("Load Error."): returns 0 or kErrorDamagedBlock.
int unpack_slot_package(std::span<const uint8_t> block, SaveSlots& out);

}  // namespace kestro

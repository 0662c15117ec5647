#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kestro {

// The save file layout, shared by files and memory slots: magic "KTSD", version 480, block
// count, 1024, a table of 1024 file offsets (DNO n at 12 + 4n; 0 = absent), then from 4112 the
// entries: the DNO (int32) followed by its block.
inline constexpr int kMaxDno = 1024;
inline constexpr int kSlotPackageDno = 1024;
inline constexpr int kLastSlotDno = 1022;  // memory slots never hold 1023 or 1024
inline constexpr int32_t kSaveVersion = 480;
inline constexpr size_t kSaveHeaderSize = 16;
inline constexpr size_t kSaveEntriesStart = 4112;
inline constexpr size_t kMinSlotCapacity = 51200;

inline constexpr int kErrorSaveMagic = 108030;
inline constexpr int kErrorSaveVersion = 108040;
inline constexpr int kErrorDnoAbsent = 102110;
// Not a numbered error: an entry numbered outside 1..1024, shown as "( DNO = %d ) 不正なDNO番号
// を検出しました。" by the save command.
inline constexpr int kBadEntryDno = -20;

// The blocks built so far, by DNO (index 0 unused); an empty vector is an empty block.
using BlockSet = std::array<std::vector<uint8_t>, kMaxDno + 1>;

// The bytes of a save file or slot, read at any position: a file is read piece by piece, so a
// load never holds more of it than the block it wants.
struct SaveBytes {
  uint64_t size = 0;
  // Reads `n` bytes at `pos` (inside `size`); false on a read error.
  std::function<bool(uint64_t pos, uint8_t* out, size_t n)> read;
};
SaveBytes memory_bytes(std::span<const uint8_t> data);

// Reads the header, checks magic and version, and returns the table entry of `dno`'s block:
// `block` becomes its header and stored bytes. Returns 0, 108030, 108040, 102110 (the table has
// no entry), or 108130 (kErrorDamagedBlock: too short for its header, an entry past the end or
// numbered differently from its place in the table).
int read_save_block(const SaveBytes& bytes, int dno, std::vector<uint8_t>& block);

// The file a save makes from `old` (the present file; empty when there is none) and the new
// blocks: a new file holds them in DNO order; a file without any of their DNOs is extended by
// them; otherwise it is rewritten with each old entry in file order, a rebuilt DNO's entry
// replaced by the new block, and the remaining new blocks after them. Every old entry is checked
// before anything is made. Returns 0, 108030, 108040, kErrorDamagedBlock, or kBadEntryDno with
// `bad_dno` set. `last_dno` limits the blocks taken (1022 for a memory slot).
int compose_save(std::span<const uint8_t> old, const BlockSet& blocks, int last_dno,
                 std::vector<uint8_t>& out, int32_t& bad_dno);

}  // namespace kestro

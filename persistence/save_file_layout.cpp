/*
 * Builds and reads the byte image that save files and memory slots share. compose_save chooses
 * between three results: a new image, the old one with entries appended, or a rewrite in which
 * rebuilt blocks take the place of their old entries. In each case the offsets are gathered in a
 * local table while entries are appended, and finish writes count and table into the header last.
 * read_save_block goes the other way, from table to entry, and fetches only the pieces it needs.
 */
#include "persistence/save_file_layout.h"

#include <cstring>

#include "base/bytes.h"
#include "persistence/save_blocks.h"

namespace kestro {

namespace {

constexpr uint8_t kMagic[4] = {'K', 'T', 'S', 'D'};

// Reads the first 8 bytes without knowing the length, so callers first make sure of
// kSaveHeaderSize bytes.
int check_header(const uint8_t* p) {
  if (std::memcmp(p, kMagic, 4) != 0) return kErrorSaveMagic;
  if (int32_t(load_le32(p + 4)) != kSaveVersion) return kErrorSaveVersion;
  return 0;
}

void put_entry(std::vector<uint8_t>& out, std::array<uint32_t, kMaxDno + 1>& table, int dno,
               std::span<const uint8_t> block) {
  // Taken before the append, so the offset points at the DNO field, not at the block.
  table[size_t(dno)] = uint32_t(out.size());
  uint8_t number[4];
  store_le32(number, uint32_t(dno));
  out.insert(out.end(), number, number + 4);
  out.insert(out.end(), block.begin(), block.end());
}

void finish(std::vector<uint8_t>& out, const std::array<uint32_t, kMaxDno + 1>& table,
            uint32_t count) {
  store_le32(out.data() + 8, count);
  store_le32(out.data() + 12, uint32_t(kMaxDno));
  // DNO 1 lands at 16 and DNO 1024 at 4108, the last four bytes before the entries, so `out` must
  // already hold 4112 bytes.
  for (int dno = 1; dno <= kMaxDno; ++dno)
    store_le32(out.data() + 12 + 4 * size_t(dno), table[size_t(dno)]);
}

// One entry of an old file in file order.
struct OldEntry {
  int32_t dno;
  std::span<const uint8_t> bytes;  // the DNO field and the block
};

// Splits an old file's entries, refusing any that is numbered outside 1..1024 or runs past the
// end, before a single byte of the new file is made.
int old_entries(std::span<const uint8_t> old, std::vector<OldEntry>& out, int32_t& bad_dno) {
  for (size_t pos = kSaveEntriesStart; pos < old.size();) {
    if (old.size() - pos < 4 + kBlockHeaderSize) return kErrorDamagedBlock;
    const int32_t dno = int32_t(load_le32(old.data() + pos));
    if (dno < 1 || dno > kMaxDno) {
      bad_dno = dno;
      return kBadEntryDno;
    }
    const uint64_t stored = read_block_header(old.data() + pos + 4).stored;
    // Summed in 64 bits so a huge stored size cannot wrap. The result is at least 4 +
    // kBlockHeaderSize, so the walk moves on with each entry.
    const uint64_t length = 4 + kBlockHeaderSize + stored;
    if (length > old.size() - pos) return kErrorDamagedBlock;
    out.push_back({dno, old.subspan(pos, size_t(length))});
    pos += size_t(length);
  }
  return 0;
}

}  // namespace

SaveBytes memory_bytes(std::span<const uint8_t> data) {
  // The lambda holds only the span, so the data must outlive the returned object, and a read must
  // stay inside `size`.
  return {data.size(), [data](uint64_t pos, uint8_t* out, size_t n) {
            std::memcpy(out, data.data() + pos, n);
            return true;
          }};
}

int read_save_block(const SaveBytes& bytes, int dno, std::vector<uint8_t>& block) {
  uint8_t head[kSaveHeaderSize];
  if (bytes.size < kSaveHeaderSize || !bytes.read(0, head, sizeof head)) return kErrorSaveMagic;
  if (const int rc = check_header(head)) return rc;
  if (bytes.size < kSaveEntriesStart) return kErrorDamagedBlock;
  uint8_t field[4];
  // `dno` must be 1..1024; DNO 3, for example, has its offset at 24.
  if (!bytes.read(12 + 4 * uint64_t(dno), field, 4)) return kErrorDamagedBlock;
  const uint64_t at = load_le32(field);
  if (at == 0) return kErrorDnoAbsent;
  uint8_t entry[4 + kBlockHeaderSize];
  // `at > bytes.size` is tested before the subtraction, which is unsigned and would otherwise wrap
  // to a large number.
  if (at < kSaveEntriesStart || at > bytes.size || bytes.size - at < sizeof entry ||
      !bytes.read(at, entry, sizeof entry) || int32_t(load_le32(entry)) != dno)
    return kErrorDamagedBlock;
  const BlockHeader h = read_block_header(entry + 4);
  // The stored size is checked against the bytes that are there before it sizes anything.
  if (h.stored > bytes.size - at - sizeof entry) return kErrorDamagedBlock;
  block.resize(kBlockHeaderSize + h.stored);
  std::memcpy(block.data(), entry + 4, kBlockHeaderSize);
  if (!bytes.read(at + sizeof entry, block.data() + kBlockHeaderSize, h.stored))
    return kErrorDamagedBlock;
  return 0;
}

int compose_save(std::span<const uint8_t> old, const BlockSet& blocks, int last_dno,
                 std::vector<uint8_t>& out, int32_t& bad_dno) {
  std::array<uint32_t, kMaxDno + 1> table{};
  // `old` must not be a view of `out`, which is emptied before `old` is read.
  out.clear();
  if (old.empty()) {
    out.resize(kSaveEntriesStart);
    std::memcpy(out.data(), kMagic, 4);
    store_le32(out.data() + 4, uint32_t(kSaveVersion));
    uint32_t count = 0;
    for (int dno = 1; dno <= last_dno; ++dno)
      if (!blocks[size_t(dno)].empty()) {
        put_entry(out, table, dno, blocks[size_t(dno)]);
        ++count;
      }
    finish(out, table, count);
    return 0;
  }
  if (old.size() < kSaveHeaderSize) return kErrorSaveMagic;
  if (const int rc = check_header(old.data())) return rc;
  if (old.size() < kSaveEntriesStart) return kErrorDamagedBlock;
  bool replaces = false;
  for (int dno = 1; dno <= last_dno; ++dno) {
    table[size_t(dno)] = load_le32(old.data() + 12 + 4 * size_t(dno));
    replaces = replaces || (!blocks[size_t(dno)].empty() && table[size_t(dno)] != 0);
  }
  for (int dno = last_dno + 1; dno <= kMaxDno; ++dno)
    table[size_t(dno)] = load_le32(old.data() + 12 + 4 * size_t(dno));
  if (!replaces) {
    // Extended: the old file as it stands, the new entries after it, count and table updated.
    uint32_t count = load_le32(old.data() + 8);
    // Old entries keep their places, so their offsets stay valid: after an old file of 5000 bytes
    // the first new entry gets offset 5000.
    out.assign(old.begin(), old.end());
    for (int dno = 1; dno <= last_dno; ++dno)
      if (!blocks[size_t(dno)].empty()) {
        put_entry(out, table, dno, blocks[size_t(dno)]);
        ++count;
      }
    finish(out, table, count);
    return 0;
  }
  std::vector<OldEntry> entries;
  if (const int rc = old_entries(old, entries, bad_dno)) return rc;
  // A rebuilt block may differ in length and move what follows, so the offsets are gathered
  // afresh. Old entries 5, 2 with new blocks 2, 7 give 5, new 2, 7 and a count of 3.
  table.fill(0);
  out.assign(old.begin(), old.begin() + kSaveEntriesStart);
  std::array<bool, kMaxDno + 1> written{};
  uint32_t count = 0;
  for (const OldEntry& e : entries) {
    const std::vector<uint8_t>& rebuilt = blocks[size_t(e.dno)];
    if (!rebuilt.empty() && e.dno <= last_dno) {
      put_entry(out, table, e.dno, rebuilt);
      written[size_t(e.dno)] = true;
    } else {
      // If a kept DNO occurs twice in the old file, both entries stay and the table ends on the
      // later one.
      table[size_t(e.dno)] = uint32_t(out.size());
      out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    }
    ++count;
  }
  for (int dno = 1; dno <= last_dno; ++dno)
    if (!blocks[size_t(dno)].empty() && !written[size_t(dno)]) {
      put_entry(out, table, dno, blocks[size_t(dno)]);
      ++count;
    }
  finish(out, table, count);
  return 0;
}

}  // namespace kestro

/*
 * Walks a save's table of offsets and opens each entry found there, noting an error per block
 * instead of stopping at the first. A block that can be read goes to check_block, which unpacks it
 * and hands its records to the variable or image reader. A wrong magic or version ends the walk.
 */
#include "persistence/save_check.h"

#include "base/bytes.h"
#include "persistence/layer_image_record.h"
#include "persistence/save_blocks.h"
#include "persistence/variable_records.h"

namespace kestro {

int check_variable_record(const std::vector<uint8_t>& record) {
  ByteReader r(record);
  VariableSlot shape;
  const uint32_t type = r.u32();
  const uint32_t n = r.u32();
  // Bounds n before the loop below uses it to index shape.dimensions.
  if (r.failed() || type < 1 || type > 3 || n > uint32_t(kMaxSavedDimensions))
    return kErrorMalformedRecord;
  shape.type = VariableType(type);
  shape.dimension_count = uint8_t(n);
  for (uint32_t i = 0; i < n; ++i) shape.dimensions[i] = int32_t(r.u32());
  VariableRecord out;
  const int whole = read_variable_record(record, shape, true, out);
  // A record of one element saved from outside its variable holds no value at all.
  return whole == kErrorMalformedRecord && n == 0 ? read_variable_record(record, shape, false, out)
                                                  : whole;
}

namespace {

void check_block(const std::vector<uint8_t>& block, CheckedBlock& b) {
  const BlockHeader h = read_block_header(block.data());
  b.type = h.type;
  b.variable = h.variable;
  b.stored = h.stored;
  b.raw = h.raw;
  // A slot package carries type 0 like a variable block, so only its DNO tells them apart; this
  // has to come before open_block.
  if (b.dno == kSlotPackageDno) {
    SaveSlots slots;
    b.problem = unpack_slot_package(block, slots);
    // A failed unpack leaves the slots empty, so the count is then 0.
    for (const auto& s : slots) b.records += s.empty() ? 0 : 1;
    return;
  }
  OpenedBlock opened;
  if ((b.problem = open_block(block, opened)) != 0) return;
  switch (opened.type) {
    case BlockType::variable:
      b.problem = check_variable_record(opened.record);
      break;
    case BlockType::layer_image: {
      SavedImage image;
      b.problem = read_layer_image(opened.record, image);
      break;
    }
    case BlockType::variables:
      b.records = int(opened.inner.size());
      // Stops at the first bad record, whose error stays in b.problem; b.records still counts them
      // all.
      for (const InnerRecord& inner : opened.inner)
        if ((b.problem = check_variable_record(inner.record)) != 0) break;
      break;
  }
}

}  // namespace

SaveCheck check_save(const SaveBytes& bytes) {
  SaveCheck out;
  out.size = bytes.size;
  uint8_t head[kSaveEntriesStart];
  if (bytes.size < kSaveEntriesStart || !bytes.read(0, head, sizeof head)) {
    std::vector<uint8_t> unused;
    out.problem = read_save_block(bytes, 1, unused);
    // Neither success nor an absent entry explains why the head could not be read, so both become
    // damage.
    if (out.problem == 0 || out.problem == kErrorDnoAbsent) out.problem = kErrorDamagedBlock;
    return out;
  }
  out.count = load_le32(head + 8);
  for (int dno = 1; dno <= kMaxDno; ++dno) {
    // The offset of DNO 1 is at byte 16, that of DNO 2 at byte 20; 0 marks an absent entry.
    const uint32_t offset = load_le32(head + 12 + 4 * size_t(dno));
    if (offset == 0) continue;
    CheckedBlock& b = out.blocks.emplace_back();
    b.dno = dno;
    b.offset = offset;
    std::vector<uint8_t> block;
    b.problem = read_save_block(bytes, dno, block);
    if (b.problem == kErrorSaveMagic || b.problem == kErrorSaveVersion) {
      out.problem = b.problem;
      // The error is copied out first, since clearing destroys the entry b refers to.
      out.blocks.clear();
      return out;
    }
    if (b.problem == 0) check_block(block, b);
  }
  return out;
}

}  // namespace kestro

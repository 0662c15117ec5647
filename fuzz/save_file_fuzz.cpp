// Save files and data blocks as a load and a save meet them: every block of the file checked
// (table, entries, decompression, records, the slot package), a save over the file (its entries
// walked and replaced), the input read as one block, and the records applied to variables.
#include <vector>

#include "persistence/layer_image_record.h"
#include "persistence/save_blocks.h"
#include "persistence/save_file_layout.h"
#include "persistence/save_check.h"
#include "persistence/variable_records.h"

namespace {

kestro::VariableSlot target(kestro::VariableType type, int elements) {
  kestro::VariableSlot v;
  v.type = type;
  v.dimension_count = elements > 1 ? 1 : 0;
  v.dimensions[0] = elements;
  v.element_count = elements;
  if (type == kestro::VariableType::integer) v.integers.resize(size_t(elements));
  if (type == kestro::VariableType::text) v.texts.resize(size_t(elements));
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestro;
  const std::span<const uint8_t> input(data, size);
  (void)check_save(memory_bytes(input));

  BlockSet blocks;
  blocks[2] = variable_block(1000, encode_whole_variable(target(VariableType::integer, 3)));
  blocks[1023] = blocks[2];
  std::vector<uint8_t> out;
  int32_t bad_dno = 0;
  if (compose_save(input, blocks, kMaxDno, out, bad_dno) == 0) {
    std::vector<uint8_t> block;
    if (read_save_block(memory_bytes(out), 2, block) != 0 || block != blocks[2]) __builtin_trap();
  }

  OpenedBlock opened;
  if (open_block(input, opened) == 0 && opened.type == BlockType::variable) {
    for (VariableSlot v : {target(VariableType::integer, 3), target(VariableType::text, 1)}) {
      VariableRecord record;
      if (read_variable_record(opened.record, v, true, record) == 0)
        apply_variable_record(std::move(record), v, true, 0);
      if (read_variable_record(opened.record, v, false, record) == 0)
        apply_variable_record(std::move(record), v, false, 0);
    }
  }
  std::vector<uint8_t> pixels;
  (void)load_layer_image_block(input, [&](int32_t w, int32_t h) -> uint8_t* {
    if (uint64_t(w) * uint64_t(h) > (1u << 22)) return nullptr;  // as the pixel allocation refuses
    pixels.resize(size_t(w) * 4 * size_t(h));
    return pixels.data();
  });
  SaveSlots slots;
  (void)unpack_slot_package(input, slots);
  return 0;
}

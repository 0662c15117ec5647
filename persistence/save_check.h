#pragma once
#include <cstdint>
#include <vector>

#include "persistence/save_file_layout.h"

namespace kestro {

// What a save file or slot holds, block by block, each checked as a load would check it but
// without a game's variables: records are read against the shape they declare themselves.
struct CheckedBlock {
  int dno = 0;
  uint64_t offset = 0;  // of the entry's DNO field
  int type = -1;        // the block type, -1 when the entry could not be read
  uint16_t variable = 0;
  uint32_t stored = 0;
  uint32_t raw = 0;
  int records = 0;  // the records inside (type 2), the slots in use (DNO 1024)
  int problem = 0;  // 0, or the error number or box code a load would meet
};

struct SaveCheck {
  int problem = 0;  // of the file itself: 108030, 108040, kErrorDamagedBlock
  uint32_t count = 0;
  uint64_t size = 0;
  std::vector<CheckedBlock> blocks;  // in DNO order
};

SaveCheck check_save(const SaveBytes& bytes);

// Checks one variable record against the shape it declares (type and dimensions): 0 or the
// error read_variable_record gives.
int check_variable_record(const std::vector<uint8_t>& record);

}  // namespace kestro

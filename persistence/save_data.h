#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "persistence/save_blocks.h"
#include "persistence/save_file_layout.h"
#include "persistence/settings_files.h"
#include "platform/output_files.h"

namespace kestro {

inline constexpr int kErrorSaveOpen = 102100;    // command, argument, name
inline constexpr int kErrorSaveCreate = 102140;  // command, name, system error, its text

// What a failed save or load leaves for the command to report.
struct SaveFailure {
  int system_error = 0;  // 102140 and 102100: the errno
  std::string detail;    // its text
  int32_t bad_dno = 0;   // kBadEntryDno
};

// The save data of one engine: the 1024 data blocks that save commands build, the 500 memory
// slots, and the save folder. Nothing of it is global, so two engines keep their saves apart.
class SaveData {
 public:
  void set_folder(SaveFolderPlace place) { folder_ = std::move(place); }
  const SaveFolderPlace& folder() const { return folder_; }
  // How save files are written (tests inject faults; the benchmark leaves the disk flush out).
  platform::WriteOptions write_options;

  bool built(int dno) const { return !blocks_[size_t(dno)].empty(); }
  void build(int dno, std::vector<uint8_t> block) { blocks_[size_t(dno)] = std::move(block); }
  const std::vector<uint8_t>& block(int dno) const { return blocks_[size_t(dno)]; }
  // Empties every block (the discard command, and after every file or slot save).
  void discard();

  // Writes every block built so far into the save file `name` (as save names are stored): the
  // whole new file goes to a temporary name, is synced and renamed over the old one, so a
  // crash leaves the old file or the new one. The folder is made when missing. On success the
  // blocks are freed; on failure they and the old file stay. Returns 0, 102140, 108030, 108040,
  // kErrorDamagedBlock or kBadEntryDno.
  int write_file(const std::string& name, SaveFailure& failure);
  // Writes the blocks of DNO 1..1022 into memory slot `slot` (0..499) and frees all blocks.
  void write_slot(int slot);
  const std::vector<uint8_t>& slot(int slot) const { return slots_[size_t(slot)]; }
  // Packs the memory slots into block 1024; false when deflate runs out of memory.
  bool pack_slots();
  // Restores every memory slot from a block 1024, or none: 0 or kErrorDamagedBlock.
  int unpack_slots(std::span<const uint8_t> block) { return unpack_slot_package(block, slots_); }

  // Reads the block `dno` (header and stored bytes) from a save file or a slot. Returns 0,
  // 102100 (the file cannot be opened), or what read_save_block returns.
  int read_file_block(const std::string& name, int dno, std::vector<uint8_t>& block,
                      SaveFailure& failure) const;
  int read_slot_block(int slot, int dno, std::vector<uint8_t>& block) const;

  // The path of a stored name, for messages (UTF-8).
  std::string shown_path(const std::string& name) const;

 private:
  SaveFolderPlace folder_;  // none until start-up names it: nothing is written meanwhile
  BlockSet blocks_;
  SaveSlots slots_;
};

}  // namespace kestro

#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestro {

class PackSource;

// One entry record of a pack index, with its name unscrambled.
struct PackRecord {
  uint32_t hash = 0;         // MurmurHash2 of the plain name bytes
  std::string name;          // plain Shift-JIS name, backslash-separated
  uint8_t kind = 0;          // kind code of the file
  uint8_t packing = 0;       // 0 stored, 1 zlib
  uint32_t size = 0;         // plain length
  uint32_t stored_size = 0;  // length of the bytes in the archive
  uint64_t data_offset = 0;  // from the archive start
  uint32_t checksum = 0;     // MurmurHash2 of the stored bytes
  uint32_t position = 0;     // archive offset of the record's scrambled length byte
};

// The header fields the runtime reads.
struct PackHeader {
  bool magic_ok = false;
  int32_t version = 0;
  int32_t entry_count = 0;
  int32_t index_size = 0;
};

// Reads the 16 header bytes. False when the archive is shorter than that.
bool read_pack_header(const PackSource& source, PackHeader& header);

// Parses `count` records from the index bytes (which start at archive offset 32). False when a
// record does not lie wholly inside the index (the index is then damaged and nothing is added).
bool parse_pack_index(std::span<const uint8_t> index, int32_t count,
                      std::vector<PackRecord>& records);

// Appends the record's index bytes (the name must be 1..255 bytes).
void append_pack_record(std::vector<uint8_t>& out, const PackRecord& record);

}  // namespace kestro

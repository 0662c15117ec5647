#pragma once
#include <cstdint>
#include <string_view>

#include "resources/file_buffer.h"

namespace kestro {

// Where a located file comes from.
enum : int8_t {
  kSourceNone = 0,
  kSourceLooseFile = 1,
  kSourcePackEntry = 2,
  kSourceMemoryFile = 3,
  kSourceCacheEntry = 4,
};

// Kind codes, shared by pack entries, the image cache and the decoders.
enum : uint8_t {
  kKindOther = 0,
  kKindBmp = 1,
  kKindPng = 2,
  kKindJpeg = 3,
  kKindGif = 4,
  kKindWav = 5,
  kKindOgg = 6,
  kKindPsd = 7,
  kKindKcg = 8,
  kKindEmote = 9,
  kKindWebp = 10,
};

// One load: where the file was found and, after a read, its bytes (owned by the caller).
struct FileRequest {
  int32_t size = 0;
  FileBuffer data;
  int8_t source = kSourceNone;
  uint8_t kind = kKindOther;
  int32_t pack_entry_index = -1;  // in the merged pack index
  int32_t pack_index = -1;        // in the pack list
  uint64_t entry_position = 0;    // archive position of the entry's packing byte
  int32_t memory_file_index = -1;
  int32_t cache_group = -1;
  int32_t cache_slot = -1;
};

// The kind code of a loose file from the end of its name, without regard to case.
uint8_t KindFromExtension(std::string_view name);

}  // namespace kestro

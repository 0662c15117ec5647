// The compiler link's data block: the first four bytes are the announced file count, the rest
// is the block. A block that reads must encode back to its records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "host/compiler_link_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int32_t count;
  std::memcpy(&count, data, 4);
  const std::span<const uint8_t> block(data + 4, size - 4);
  std::vector<kestro::MemoryFile> files;
  std::string error;
  if (!kestro::host::parse_file_sequence(block, count, files, &error)) return 0;
  const auto again = kestro::host::encode_file_sequence(files);
  // An empty encoding has no data pointer to compare (memcmp must not be given null).
  if (again.size() > block.size() ||
      (!again.empty() && std::memcmp(again.data(), block.data(), again.size()) != 0))
    std::abort();
  return 0;
}

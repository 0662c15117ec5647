/*
 * Reads and writes the byte layouts that the runtime and the compiler share: the NUL-terminated
 * folder field in the control block and the sequence of files in the data block. Each file is a
 * name length that counts the NUL, the name, the NUL, a data length and the data. The parser moves
 * one offset through the block and checks each length against the bytes left before using it.
 * Damage of any kind empties the list and sets the error text.
 */
#include "host/compiler_link_protocol.h"

#include <algorithm>
#include <cstring>

namespace kestro::host {
namespace {

// Lowest byte first, whatever the machine's own order: 300 becomes 2C 01 00 00.
void put_i32(std::vector<uint8_t>& out, int32_t v) {
  const auto u = uint32_t(v);
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(u >> (8 * i)));
}

// Widens each byte to unsigned first, since a top byte of 0x80 or more shifted by 24 would not fit
// an int.
int32_t get_i32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

}  // namespace

// Looks for the NUL only within the field; a short block or a field without a NUL reads as empty.
std::string read_folder_field(std::span<const uint8_t> block) {
  if (block.size() < control::folder + kFolderCapacity) return {};
  const auto* field = reinterpret_cast<const char*>(block.data() + control::folder);
  const void* nul = std::memchr(field, 0, kFolderCapacity);
  if (!nul) return {};
  return std::string(field, size_t(static_cast<const char*>(nul) - field));
}

bool write_folder_field(std::span<uint8_t> block, std::string_view folder) {
  if (block.size() < control::folder + kFolderCapacity) return false;
  uint8_t* field = block.data() + control::folder;
  // Cleared before the checks, so a refused folder leaves the field empty rather than stale. The
  // zeros also supply the ending NUL, for which the >= below keeps a byte free.
  std::memset(field, 0, kFolderCapacity);
  if (folder.size() >= kFolderCapacity || folder.find('\0') != std::string_view::npos) return false;
  std::memcpy(field, folder.data(), folder.size());
  return true;
}

// A file "a.txt" with 3 data bytes takes 4 + 6 + 4 + 3 = 17 bytes.
std::vector<uint8_t> encode_file_sequence(const std::vector<MemoryFile>& files) {
  std::vector<uint8_t> out;
  for (const MemoryFile& f : files) {
    put_i32(out, int32_t(f.name.size() + 1));
    out.insert(out.end(), f.name.begin(), f.name.end());
    out.push_back(0);
    put_i32(out, int32_t(f.data.size()));
    out.insert(out.end(), f.data.begin(), f.data.end());
  }
  return out;
}

bool parse_file_sequence(std::span<const uint8_t> block, int32_t count,
                         std::vector<MemoryFile>& files, std::string* error) {
  files.clear();
  // Callers may pass *error itself, as the length checks do; assigning it to itself changes
  // nothing.
  auto damaged = [&](const std::string& what) {
    files.clear();
    *error = what;
    return false;
  };
  if (count < 0) return damaged("the file count is negative (" + std::to_string(count) + ")");
  // The smallest record is 9 bytes (two lengths and a lone NUL): a count beyond that is damage,
  // not a reason to reserve.
  if (size_t(count) > block.size() / 9)
    return damaged("the block of " + std::to_string(block.size()) + " bytes cannot hold " +
                   std::to_string(count) + " files");
  files.reserve(size_t(count));
  size_t at = 0;
  // Moves past the length only and leaves the caller to step over the bytes it counts. On success
  // that many bytes remain, so `at` stays within the block and the subtraction cannot wrap.
  auto length = [&](const char* what, int32_t index, int32_t& out) {
    if (block.size() - at < 4) {
      *error = "file " + std::to_string(index + 1) + " of " + std::to_string(count) + ": its " +
               what + " length runs past the end of the block";
      return false;
    }
    out = get_i32(block.data() + at);
    at += 4;
    if (out < 0 || size_t(out) > block.size() - at) {
      *error = "file " + std::to_string(index + 1) + " of " + std::to_string(count) + ": its " +
               what + " length " + std::to_string(out) +
               (out < 0 ? " is negative" : " runs past the end of the block");
      return false;
    }
    return true;
  };
  for (int32_t i = 0; i < count; ++i) {
    int32_t name_length = 0, data_length = 0;
    if (!length("name", i, name_length)) return damaged(*error);
    const auto* name = reinterpret_cast<const char*>(block.data() + at);
    // The first NUL must be the last byte of the name, which rejects both a missing NUL and one in
    // the middle. A length of 1 passes as an empty name.
    const void* nul = std::memchr(name, 0, size_t(name_length));
    if (name_length == 0 || nul != name + name_length - 1)
      return damaged("file " + std::to_string(i + 1) + " of " + std::to_string(count) +
                     ": its name does not end with its NUL");
    std::string file_name(name, size_t(name_length - 1));
    at += size_t(name_length);
    if (!length("data", i, data_length)) return damaged(*error);
    MemoryFile f;
    f.name = std::move(file_name);
    f.data.assign(block.begin() + std::ptrdiff_t(at),
                  block.begin() + std::ptrdiff_t(at + size_t(data_length)));
    at += size_t(data_length);
    files.push_back(std::move(f));
  }
  // Zero bytes after the last file are accepted as padding, so the block may be larger than its
  // records.
  if (std::any_of(block.begin() + std::ptrdiff_t(at), block.end(), [](uint8_t b) { return b; }))
    return damaged("bytes follow the last of " + std::to_string(count) +
                   " files: the count does not match the block");
  return true;
}

}  // namespace kestro::host

#pragma once
// The compiler link: how the runtime and the script compiler hand over freshly compiled data
// through two named blocks of shared memory (docs/compiler-link.md).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resources/file_layer.h"

namespace kestro::host {

inline constexpr char kControlBlockName[] = "KESTROCompilerFileMapObject";
inline constexpr char kDataBlockName[] = "KESTROCompilerFileMapObject2";

// The control block, made and zero-filled by the runtime.
inline constexpr size_t kControlBlockSize = 512;
namespace control {
inline constexpr size_t done = 0;     // compiler: 1 once result, count and size are written
inline constexpr size_t ready = 4;    // runtime: 1 once the data block exists
inline constexpr size_t result = 12;  // compiler: 1 success
inline constexpr size_t count = 16;   // compiler: files in the data block
inline constexpr size_t size = 20;    // compiler: bytes of the data block (0 means 16)
inline constexpr size_t version = 128;
inline constexpr size_t folder = 132;  // the game folder, NUL-terminated
}  // namespace control
inline constexpr int32_t kEngineVersion = 555;
inline constexpr size_t kFolderCapacity = 380;  // NUL included
inline constexpr int32_t kResultSuccess = 1;
// A data block announced as 0 bytes is made with this many.
inline constexpr int32_t kSmallestDataBlock = 16;
// Compiled script data takes a few megabytes; an announcement above this is damage.
inline constexpr int64_t kLargestDataBlock = int64_t(256) << 20;

// The text of the folder field up to its NUL; empty when the field holds no NUL.
std::string read_folder_field(std::span<const uint8_t> control_block);
// Writes `folder` and its NUL into the field; false (the field left empty) when it does not fit.
bool write_folder_field(std::span<uint8_t> control_block, std::string_view folder);

// The data block: every file as {int32 name length, name with its NUL, int32 data length,
// data}, one after another; bytes after the last file are zero.
std::vector<uint8_t> encode_file_sequence(const std::vector<MemoryFile>& files);
// Reads `count` files from a copy of the data block. Every length is checked against the
// block: a record that runs past it, a negative length, a name without its NUL (or with one
// inside it), or a count that does not match the records (too few, or non-zero bytes after the
// last) is damage: false with `error` naming it.
bool parse_file_sequence(std::span<const uint8_t> block, int32_t count,
                         std::vector<MemoryFile>& files, std::string* error);

}  // namespace kestro::host

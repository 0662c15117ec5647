#pragma once
// Small pack archives for tests, written with the SDK's writer.
#include <cstdint>
#include <string>
#include <vector>

#include "resources/pack_index.h"

namespace kestro::test {

struct FixtureEntry {
  std::string name;  // Shift-JIS, as stored
  std::string content;
  bool zlib = false;
  bool recovery = true;
  uint8_t kind = 0;
};

void write_archive(const std::string& path, const std::vector<FixtureEntry>& entries,
                   int32_t version = 555);
// A file with only an archive header claiming `count` entries (and nothing behind it).
void write_header_only(const std::string& path, int32_t version, int32_t count);
// The records of an archive on disk, in index order.
std::vector<PackRecord> archive_records(const std::string& path);
// XORs `mask` into the byte at `offset` of a file.
void flip_byte(const std::string& path, uint64_t offset, uint8_t mask = 0xFF);
void write_le32_at(const std::string& path, uint64_t offset, uint32_t value);
std::string read_whole_file(const std::string& path);
// Deterministic bytes that do not compress to nothing.
std::string pattern_bytes(size_t n, uint32_t seed = 1);

}  // namespace kestro::test

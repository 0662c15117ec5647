/*
 * Builds pack archives on disk for tests, then reads or alters them in place. write_archive packs
 * each entry itself and hands the SDK writer the finished bytes; when entries differ in their
 * recovery setting, it reopens the result through archive_records and patches it with
 * write_le32_at. The helpers share no state but the file at the given path, so each one sees what
 * the previous call left there.
 */
#include "tests/support/pack_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/bytes.h"
#include "resources/compression.h"
#include "resources/pack_format.h"
#include "tools/sdk/pack_reading.h"
#include "tools/sdk/pack_writer.h"

namespace kestro::test {

void write_archive(const std::string& path, const std::vector<FixtureEntry>& entries,
                   int32_t version) {
  // One writer call per recovery setting is not possible, so entries are prepared here.
  std::vector<sdk::PackInput> inputs;
  std::vector<bool> recovery;
  for (const auto& e : entries) {
    sdk::PackInput in;
    in.name = e.name;
    in.kind = e.kind;
    sdk::PackInput::Prepared p;
    p.size = uint32_t(e.content.size());
    const auto* b = reinterpret_cast<const uint8_t*>(e.content.data());
    if (e.zlib) {
      size_t n = zlib_deflate_bound(e.content.size());
      p.stored.resize(n);
      // n goes in as the buffer's capacity and comes back as the compressed length, which the next
      // resize trims to; p.size stays the unpacked length.
      zlib_deflate(p.stored.data(), &n, b, e.content.size(), 6);
      p.stored.resize(n);
      p.packing = pack::kZlib;
    } else {
      p.stored.assign(b, b + e.content.size());
    }
    in.prepared = std::move(p);
    inputs.push_back(std::move(in));
    recovery.push_back(e.recovery);
  }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  sdk::PackOptions o;
  o.quiet = true;
  o.version = version;
  std::string error;
  bool all = true, none = true;
  // A true clears none and a false clears all, so {true, false} leaves both false: a mix. An empty
  // list leaves both true, which turns recovery off and skips the patching.
  for (bool r : recovery) (r ? none : all) = false;
  o.recovery = !none;
  if (!sdk::write_pack(path, inputs, o, &error)) throw std::runtime_error(error);
  if (all || none) return;
  // Mixed: blank the recovery blocks of the entries that have none (parity length 0).
  auto records = archive_records(path);
  // Relies on the records coming back in the order of the entries. A recovery block starts right
  // behind the stored bytes: offset 100 with stored size 40 puts its length at 140.
  for (size_t i = 0; i < records.size(); ++i)
    if (!recovery[i]) write_le32_at(path, records[i].data_offset + records[i].stored_size, 0);
}

void write_header_only(const std::string& path, int32_t version, int32_t count) {
  uint8_t h[pack::kHeaderSize] = {};
  std::memcpy(h, pack::kMagic, 4);
  store_le32(h + 4, uint32_t(version));
  store_le32(h + 8, uint32_t(count));
  store_le32(h + 12, 0);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(h), sizeof h);
}

std::vector<PackRecord> archive_records(const std::string& path) {
  sdk::OpenedArchive a;
  std::string error;
  if (!sdk::open_archive(path, a, &error)) throw std::runtime_error(error);
  return a.records;
}

void flip_byte(const std::string& path, uint64_t offset, uint8_t mask) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(std::streamoff(offset));
  char c = 0;
  f.read(&c, 1);
  c = char(c ^ char(mask));
  // Reading moved the position past the byte, and a file stream needs a seek between a read and a
  // write anyway.
  f.seekp(std::streamoff(offset));
  f.write(&c, 1);
}

void write_le32_at(const std::string& path, uint64_t offset, uint32_t value) {
  uint8_t b[4];
  store_le32(b, value);
  // Opening with in as well as out keeps the existing contents; out alone would empty the file.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(offset));
  f.write(reinterpret_cast<const char*>(b), 4);
}

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string pattern_bytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  // The shifts below would keep a zero state at zero; adding 1 makes seed 0 start from 1.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x >> 24);
  }
  return s;
}

}  // namespace kestro::test

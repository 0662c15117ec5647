/*
 * Converts between the index bytes of an archive and PackRecord values. The entry count from
 * read_pack_header tells parse_pack_index how many records to expect. append_pack_record writes
 * the layout that parsing reads, so the field offsets in both must change together. Parsing adds
 * the full count or leaves the vector as it was.
 */
#include "resources/pack_index.h"

#include <cstring>

#include "base/bytes.h"
#include "resources/pack_format.h"
#include "resources/pack_source.h"

namespace kestro {

bool read_pack_header(const PackSource& source, PackHeader& header) {
  uint8_t b[16];
  // On a false return the numbers stay zero and only magic_ok says something about the source.
  header = PackHeader{};
  if (!source.read(0, b, sizeof b)) {
    // Too short to hold a header: the magic test decides, on what is there.
    uint8_t m[4];
    header.magic_ok = source.read(0, m, 4) && std::memcmp(m, pack::kMagic, 4) == 0;
    return false;
  }
  header.magic_ok = std::memcmp(b, pack::kMagic, 4) == 0;
  header.version = int32_t(load_le32(b + 4));
  header.entry_count = int32_t(load_le32(b + 8));
  header.index_size = int32_t(load_le32(b + 12));
  return true;
}

bool parse_pack_index(std::span<const uint8_t> index, int32_t count,
                      std::vector<PackRecord>& records) {
  if (count < 0) return false;
  // Every record takes at least 28 bytes, so a count beyond that is damage, not a big index.
  if (size_t(count) > index.size() / (pack::kRecordFixedSize + 1)) return false;
  const size_t first = records.size();
  // The count test above bounds this reservation by the index length: 55 bytes admit at most 55 /
  // 28 = 1 record.
  records.reserve(first + size_t(count));
  size_t off = 0;
  for (int32_t i = 0; i < count; ++i) {
    // off grows only past a record already found whole, so it never exceeds the index size and the
    // subtraction cannot wrap.
    if (index.size() - off < pack::kRecordFixedSize) break;
    const uint8_t* p = index.data() + off;
    // A stored byte of 255 picks table entry 0, which is 89, so that record takes 27 + 89 = 116
    // bytes.
    const size_t n = pack::decode_length(p[4]);
    if (index.size() - off < pack::kRecordFixedSize + n) break;
    PackRecord r;
    r.hash = load_le32(p);
    r.name.resize(n);
    for (size_t k = 0; k < n; ++k) r.name[k] = char(pack::unscramble_name_byte(p[5 + k]));
    const uint8_t* q = p + 5 + n;
    r.kind = q[0];
    r.packing = q[1];
    r.size = load_le32(q + 2);
    r.stored_size = load_le32(q + 6);
    r.data_offset = load_le64(q + 10);
    r.checksum = load_le32(q + 18);
    // The first record has off 0 and gives 32 + 0 + 4 = 36, just behind its four hash bytes.
    r.position = uint32_t(pack::kHeaderSize + off + 4);
    records.push_back(std::move(r));
    off += pack::kRecordFixedSize + n;
  }
  // An early break leaves fewer records than asked for; those added so far are dropped, while the
  // caller's earlier ones stay.
  if (records.size() - first != size_t(count)) {
    records.resize(first);
    return false;
  }
  return true;
}

void append_pack_record(std::vector<uint8_t>& out, const PackRecord& r) {
  const size_t n = r.name.size();
  const size_t at = out.size();
  out.resize(at + pack::kRecordFixedSize + n);
  uint8_t* p = out.data() + at;
  store_le32(p, r.hash);
  p[4] = pack::encode_length(uint8_t(n));
  for (size_t k = 0; k < n; ++k) p[5 + k] = pack::scramble_name_byte(uint8_t(r.name[k]));
  uint8_t* q = p + 5 + n;
  q[0] = r.kind;
  q[1] = r.packing;
  store_le32(q + 2, r.size);
  store_le32(q + 6, r.stored_size);
  store_le64(q + 10, r.data_offset);
  store_le32(q + 18, r.checksum);
}

}  // namespace kestro

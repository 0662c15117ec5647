/*
 * Opens archives for the SDK verbs and reads from them with bounds checked against the real file
 * size. open_archive fills an OpenedArchive in steps, source, then header, then records, and
 * read_stored later uses that source with one of the records. A small parser for the zlib level
 * sits beside them.
 */
#include "tools/sdk/pack_reading.h"

#include <cstdlib>

#include "resources/pack_format.h"
#include "tools/sdk/messages.h"

namespace kestro::sdk {

bool open_archive(const std::string& path, OpenedArchive& a, std::string* error) {
  a.source = FilePackSource::open(path);
  if (!a.source) {
    *error = message_text(Text::cannot_open, {path});
    return false;
  }
  const bool complete = read_pack_header(*a.source, a.header);
  // Tested before completeness, so a short file without the magic is reported as not an archive
  // rather than as a bad version.
  if (!a.header.magic_ok) {
    *error = message_text(Text::not_an_archive, {path});
    return false;
  }
  if (!complete || a.header.version < pack::kMinimumVersion) {
    *error = message_text(Text::archive_version, {path, a.header.version});
    return false;
  }
  // The sign is tested first, since a negative size would turn into a huge unsigned one. The
  // buffer is allocated only for a size the file can hold.
  const bool fits = a.header.index_size >= 0 &&
                    uint64_t(a.header.index_size) + pack::kHeaderSize <= a.source->size();
  std::vector<uint8_t> index(fits ? size_t(a.header.index_size) : 0);
  if (!fits || a.header.entry_count < 0 ||
      !a.source->read(pack::kHeaderSize, index.data(), index.size()) ||
      !parse_pack_index(index, a.header.entry_count, a.records)) {
    *error = message_text(Text::archive_index_damaged, {path, a.header.entry_count});
    return false;
  }
  return true;
}

bool read_stored(const OpenedArchive& a, const PackRecord& r, std::vector<uint8_t>& stored) {
  const uint64_t size = a.source->size();
  // Subtracting avoids the overflow that offset plus size could cause. In a 100-byte file, offset
  // 90 leaves 10 bytes, so a stored size of 20 is refused.
  if (r.data_offset > size || r.stored_size > size - r.data_offset) return false;
  stored.resize(r.stored_size);
  return a.source->read(r.data_offset, stored.data(), stored.size());
}

bool parse_level(const std::string& text, int* level) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // The end pointer must reach the terminator, so "6x" fails; an empty text would pass that test
  // and needs its own.
  if (text.empty() || *end || v < 0 || v > 9) return false;
  *level = int(v);
  return true;
}

}  // namespace kestro::sdk

#pragma once
#include <cstdint>

#include "resources/file_buffer.h"
#include "resources/pack_recovery.h"

namespace kestro {

class PackSource;
struct PackRecord;

enum class PackEntryStatus {
  ok,
  damaged,           // checksum wrong and not repairable, or the stream stays broken: 104100
  buffer_too_small,  // the stream inflates to more than the entry's size: 900040
  inflate_failed,    // any other inflate failure: 106010
  out_of_memory,     // 104030
  bad_packing,       // a packing value other than 0 and 1: 901040
};

struct PackEntryRead {
  PackEntryStatus status = PackEntryStatus::ok;
  bool damage_found = false;  // the check-and-repair ran (the notice hook is told)
  bool repaired = false;      // ... and rebuilt the data
};

// Reads, decompresses and checks one entry; on ok `out` holds exactly `record.size` bytes.
// Offsets and lengths from the record never cause a read outside the archive: data that lies
// past its end is damage.
PackEntryRead read_pack_entry(const PackSource& source, const PackRecord& record, FileBuffer& out);

// Judges an entry as read_pack_entry does (the same status and flags, by the same steps), without
// holding it: the stored bytes are hashed, repaired and inflated in pieces and the plain bytes are
// counted, not kept, so memory stays bounded whatever sizes the record declares.
PackEntryRead check_pack_entry(const PackSource& source, const PackRecord& record);

}  // namespace kestro

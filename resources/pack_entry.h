#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "resources/file_buffer.h"

namespace kestro {

class PackSource;
struct PackRecord;

enum class RepairResult { good, repaired, failed };

// Tests `data` (the stored bytes of an entry) against its checksum and, when they differ,
// rebuilds the damaged bytes from the recovery block that starts at `recovery_pos`. The repair
// works in memory only; the archive is never written.
RepairResult check_and_repair(std::span<uint8_t> data, uint32_t checksum, const PackSource& source,
                              uint64_t recovery_pos);

// The recovery block that follows `stored` in an archive: a zero length without recovery data
// (or for empty data), else the 1 KiB parity with its per-block checks.
std::vector<uint8_t> build_recovery_block(std::span<const uint8_t> stored, bool with_parity);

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

}  // namespace kestro

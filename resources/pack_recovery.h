#pragma once
// The check and repair of an entry's stored bytes from the recovery block that follows them:
// on bytes in memory (the runtime's read), and on bytes left in the archive and read in pieces
// (the SDK's verify, which must not hold an entry whole).
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "resources/pack_format.h"

namespace kestro {

class PackSource;

enum class RepairResult { good, repaired, failed };

// Tests `data` (the stored bytes of an entry) against its checksum and, when they differ,
// rebuilds the damaged bytes from the recovery block that starts at `recovery_pos`. The repair
// works in memory only; the archive is never written.
RepairResult check_and_repair(std::span<uint8_t> data, uint32_t checksum, const PackSource& source,
                              uint64_t recovery_pos);

// The recovery block that follows `stored` in an archive: a zero length without recovery data
// (or for empty data), else the 1 KiB parity with its per-block checks.
std::vector<uint8_t> build_recovery_block(std::span<const uint8_t> stored, bool with_parity);

// Stored bytes that stay in the archive: `length` bytes at `pos`. check_and_repair makes the
// same decisions as the function above, reading the bytes in pieces; a repair is kept as the
// change it makes (the parity's difference, applied to each block whose check fails), so the
// pieces that follow come out repaired. Memory stays bounded whatever the length.
class StreamedStored {
 public:
  static constexpr size_t kPiece = 64 * pack::kRecoveryBlockSize;

  StreamedStored(const PackSource& source, uint64_t pos, uint64_t length)
      : source_(source), pos_(pos), length_(length) {}

  RepairResult check_and_repair(uint32_t checksum, uint64_t recovery_pos);

  // Reads the bytes from the start again, one piece at a time.
  class Reader {
   public:
    explicit Reader(const StreamedStored& stored) : stored_(stored) {}
    // The next piece (empty at the end); false when the archive cannot be read.
    bool next(std::span<const uint8_t>* piece);

   private:
    const StreamedStored& stored_;
    uint64_t done_ = 0;
    std::vector<uint8_t> piece_;
    std::vector<uint8_t> checks_;
  };

 private:
  // MurmurHash2 of the bytes as a Reader gives them; false when a read fails.
  bool hash(uint32_t* out) const;

  const PackSource& source_;
  uint64_t pos_;
  uint64_t length_;
  bool repairing_ = false;
  uint64_t checks_pos_ = 0;  // the first block check of the recovery block
  std::array<uint8_t, pack::kRecoveryBlockSize> change_{};
};

}  // namespace kestro

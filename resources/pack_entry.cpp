#include "resources/pack_entry.h"

#include <limits>
#include <new>
#include <optional>
#include <span>

#include "resources/compression.h"
#include "resources/pack_format.h"
#include "resources/pack_index.h"
#include "resources/pack_source.h"

namespace kestro {

namespace {

// zlib cannot expand data by more than about 1032:1; a size beyond that cannot be an entry's.
bool plausible_inflated_size(uint64_t size, uint64_t stored) {
  return size <= stored * 1040 + 64;
}

// The runtime's read: the stored bytes in memory, inflated into the caller's buffer.
class HeldEntry {
 public:
  HeldEntry(const PackSource& source, FileBuffer& out) : source_(source), out_(out) {}

  PackEntryStatus load_raw(const PackRecord& r) {
    if (!allocate(out_, r.size)) return PackEntryStatus::out_of_memory;
    held_ = &out_;
    return source_.read(r.data_offset, out_.data(), out_.size()) ? PackEntryStatus::ok
                                                                 : PackEntryStatus::damaged;
  }
  PackEntryStatus load_zlib(const PackRecord& r) {
    if (!allocate(stored_, r.stored_size) || !allocate(out_, r.size))
      return PackEntryStatus::out_of_memory;
    held_ = &stored_;
    return source_.read(r.data_offset, stored_.data(), stored_.size()) ? PackEntryStatus::ok
                                                                       : PackEntryStatus::damaged;
  }
  RepairResult check_and_repair(uint32_t checksum, uint64_t recovery_pos) {
    return kestro::check_and_repair(std::span<uint8_t>(held_->data(), held_->size()), checksum,
                                    source_, recovery_pos);
  }
  int inflate(uint64_t* produced) {
    size_t n = out_.size();
    const int r = zlib_inflate(out_.data(), &n, stored_.data(), stored_.size());
    *produced = n;
    return r;
  }
  void discard() { out_.clear(); }

 private:
  static bool allocate(FileBuffer& b, uint32_t n) {
    try {
      b.resize(n);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  const PackSource& source_;
  FileBuffer& out_;
  FileBuffer stored_;
  FileBuffer* held_ = nullptr;  // the bytes that the checksum covers
};

// Verify's reading: the stored bytes stay in the archive and are read in pieces.
class StreamedEntry {
 public:
  explicit StreamedEntry(const PackSource& source) : source_(source) {}

  PackEntryStatus load_raw(const PackRecord& r) { return load(r.data_offset, r.size); }
  PackEntryStatus load_zlib(const PackRecord& r) {
    limit_ = r.size;
    return load(r.data_offset, r.stored_size);
  }
  RepairResult check_and_repair(uint32_t checksum, uint64_t recovery_pos) {
    return stored_->check_and_repair(checksum, recovery_pos);
  }
  int inflate(uint64_t* produced) {
    InflateCounter counter(limit_);
    StreamedStored::Reader reader(*stored_);
    std::span<const uint8_t> piece;
    do {
      // Bytes that cannot be read are as broken as bytes that do not inflate.
      if (!reader.next(&piece)) return kInflateDamaged;
    } while (counter.feed(piece.data(), piece.size()));
    *produced = counter.produced();
    return counter.result();
  }
  void discard() {}

 private:
  PackEntryStatus load(uint64_t pos, uint64_t length) {
    stored_.emplace(source_, pos, length);
    return PackEntryStatus::ok;
  }

  const PackSource& source_;
  std::optional<StreamedStored> stored_;
  uint64_t limit_ = 0;
};

// The one judgement of an entry, over either kind of reading, so that verify and the runtime
// cannot disagree about it.
template <typename Entry>
PackEntryRead judge_entry(const PackSource& source, const PackRecord& record, Entry& entry) {
  PackEntryRead result;
  auto fail = [&](PackEntryStatus s) {
    result.status = s;
    entry.discard();
    return result;
  };
  if (record.packing != pack::kStored && record.packing != pack::kZlib)
    return fail(PackEntryStatus::bad_packing);
  // A loaded file's size is an int32.
  if (record.size > uint32_t(std::numeric_limits<int32_t>::max()))
    return fail(PackEntryStatus::out_of_memory);

  if (record.packing == pack::kStored) {
    // A raw entry is `size` bytes; its stored size is not read. Data that is not all inside the
    // archive is damage that nothing could rebuild.
    if (record.data_offset > source.size() || record.size > source.size() - record.data_offset) {
      result.damage_found = true;
      return fail(PackEntryStatus::damaged);
    }
    if (PackEntryStatus s = entry.load_raw(record); s != PackEntryStatus::ok) return fail(s);
    RepairResult r = entry.check_and_repair(record.checksum, record.data_offset + record.size);
    result.damage_found = r != RepairResult::good;
    result.repaired = r == RepairResult::repaired;
    if (r == RepairResult::failed) return fail(PackEntryStatus::damaged);
    return result;
  }

  if (record.data_offset > source.size() ||
      record.stored_size > source.size() - record.data_offset ||
      !plausible_inflated_size(record.size, record.stored_size)) {
    result.damage_found = true;
    return fail(PackEntryStatus::damaged);
  }
  if (PackEntryStatus s = entry.load_zlib(record); s != PackEntryStatus::ok) return fail(s);
  bool repair_tried = false;
  for (;;) {
    uint64_t produced = 0;
    int r = entry.inflate(&produced);
    // A stream that ends short of the entry's size is as broken as one that fails.
    if (r == kInflateOk && produced != record.size) r = kInflateDamaged;
    if (r == kInflateOk) return result;
    if (r == kInflateTooSmall) return fail(PackEntryStatus::buffer_too_small);
    if (r != kInflateDamaged) return fail(PackEntryStatus::inflate_failed);
    if (repair_tried) return fail(PackEntryStatus::damaged);
    repair_tried = true;
    RepairResult rr =
        entry.check_and_repair(record.checksum, record.data_offset + record.stored_size);
    result.damage_found = true;
    if (rr != RepairResult::repaired) {
      result.damage_found = rr != RepairResult::good;
      return fail(PackEntryStatus::damaged);
    }
    result.repaired = true;
  }
}

}  // namespace

PackEntryRead read_pack_entry(const PackSource& source, const PackRecord& record, FileBuffer& out) {
  HeldEntry entry(source, out);
  return judge_entry(source, record, entry);
}

PackEntryRead check_pack_entry(const PackSource& source, const PackRecord& record) {
  StreamedEntry entry(source);
  return judge_entry(source, record, entry);
}

}  // namespace kestro

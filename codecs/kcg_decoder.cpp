// `.kcg` pictures: the two parts decode on two worker threads when there are two.
#include <algorithm>
#include <functional>

#include "codecs/decoders.h"
#include "codecs/kcg_format.h"
#include "codecs/part_workers.h"
#include "codecs/webp_decoder.h"
#include "resources/compression.h"

namespace kestro::codecs {

namespace {

// The stored bytes of a part, cut to the file: a part that claims more than the file holds
// gets what is there, and its decoder then finds the data incomplete.
std::span<const uint8_t> stored_part(std::span<const uint8_t> file, uint64_t at, uint64_t size) {
  if (at >= file.size()) return {};
  return file.subspan(size_t(at), size_t(std::min<uint64_t>(size, file.size() - at)));
}

// Decodes one part into `out` (room for `room` bytes). Returns the bytes produced, or -1.
int64_t decode_part(int32_t method, std::span<const uint8_t> src, uint8_t* out, size_t room,
                    int width) {
  switch (method) {
    case kcg::kRaw: {
      const size_t n = std::min(src.size(), room);
      if (n) std::copy_n(src.data(), n, out);
      return int64_t(n);
    }
    case kcg::kZlib: {
      if (src.empty()) return room == 0 ? 0 : -1;
      size_t produced = room;
      if (zlib_inflate(out, &produced, src.data(), src.size()) != kInflateOk) return -1;
      return int64_t(produced);
    }
    case kcg::kSnappy: {
      size_t produced = 0;
      // The block states its plain length first; one that would overrun the part is damaged.
      if (!snappy_plain_length(src.data(), src.size(), &produced) || produced > room) return -1;
      if (produced == 0) return 0;
      if (snappy_uncompress_block(src.data(), src.size(), out, &produced) != 0) return -1;
      return int64_t(produced);
    }
    case kcg::kWebp: {
      if (src.empty() && room == 0) return 0;
      int w = 0, h = 0;
      const size_t pitch = size_t(width) * 4;
      if (!webp_info(src.data(), src.size(), &w, &h) ||
          !webp_decode(src.data(), src.size(), out, room, width, int(room / pitch)))
        return -1;
      return int64_t(size_t(h) * pitch);
    }
    default:
      return 0;  // an unknown method leaves the pixels unset
  }
}

void part_failed(DecodeCall& call, int32_t method, int part) {
  if (method == kcg::kZlib)
    call.box(part == 1 ? "Uncompress Status Error 1." : "Uncompress Status Error 2.");
  else if (method == kcg::kSnappy)
    call.box("Uncompress Status Error 1.");
}

}  // namespace

int decode_kcg(std::span<const uint8_t> bytes, DecodeCall& call) {
  const kcg::Header h = kcg::read_header(bytes);
  if (!h.magic_ok) {
    // Decoding goes on, as it always has; the box does not say which file, the log line does.
    call.box("File Check Error.");
    call.log(100093, false, {call.name});
  }
  if (!call.check_size(h.width, h.height)) return -1;
  if (!call.allocate(h.width, h.height)) return -3;
  call.image.has_alpha = true;
  uint8_t* pixels = call.image.data();
  const size_t total = size_t(h.width) * size_t(h.height) * 4;
  const auto src1 = stored_part(bytes, kcg::kHeaderSize, h.part1_stored);
  const auto src2 = stored_part(bytes, uint64_t(kcg::kHeaderSize) + h.part1_stored, h.part2_stored);
  // Every part writes only inside the picture, whatever its header claims.
  const size_t room1 = std::min<size_t>(h.part1_output, total);

  PartWorkers* workers = call.context.workers;
  if (workers && workers->worker_count() >= 2) {
    const size_t at2 = room1;
    const size_t room2 = std::min<size_t>(h.part2_output, total - at2);
    int64_t r1 = 0, r2 = 0;
    const std::function<void()> jobs[2] = {
        [&] { r1 = decode_part(h.method, src1, pixels, room1, h.width); },
        [&] { r2 = decode_part(h.method, src2, pixels + at2, room2, h.width); },
    };
    workers->run(jobs);
    // The parts' results are examined, so that damaged data is reported as it is when the
    // parts decode one after the other.
    if (r1 < 0) part_failed(call, h.method, 1);
    if (r1 >= 0 && r2 < 0) part_failed(call, h.method, 2);
    return r1 < 0 || r2 < 0 ? -1 : 0;
  }

  if (h.method == kcg::kRaw) {
    decode_part(kcg::kRaw, stored_part(bytes, kcg::kHeaderSize, total), pixels, total, h.width);
    return 0;
  }
  const int64_t r1 = decode_part(h.method, src1, pixels, room1, h.width);
  if (r1 < 0) {
    part_failed(call, h.method, 1);
    return -1;
  }
  // Part 2 continues behind the bytes that part 1 produced.
  const size_t at2 = size_t(r1);
  const size_t room2 = std::min<size_t>(h.part2_output, total - at2);
  if (decode_part(h.method, src2, pixels + at2, room2, h.width) < 0) {
    part_failed(call, h.method, 2);
    return -1;
  }
  return 0;
}

}  // namespace kestro::codecs

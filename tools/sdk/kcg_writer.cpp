/*
 * Packs a BGRA picture into a header followed by two separately stored bands of rows. write_kcg
 * checks the size, settles the split row and has encode_part store each band with the same method,
 * then records the plain and stored sizes of both in the header. The output vector is not changed
 * until both bands have been encoded, so a failure leaves it as the caller passed it.
 */
#include "tools/sdk/kcg_writer.h"

#include <snappy-c.h>
#include <webp/encode.h>
#include <zlib.h>

namespace kestro::sdk {

namespace {

bool encode_part(const uint8_t* bgra, int width, int rows, const KcgOptions& o,
                 std::vector<uint8_t>* stored, std::string* error) {
  const size_t size = size_t(width) * size_t(rows) * 4;
  stored->clear();
  switch (o.method) {
    case kcg::kRaw:
      stored->assign(bgra, bgra + size);
      return true;
    case kcg::kZlib: {
      // n goes in as the room available, which compressBound sets to the worst case, and comes
      // back as the length used. The second resize cuts the buffer down to that length; without it
      // unused bytes would be stored too.
      uLongf n = compressBound(uLong(size));
      stored->resize(n);
      if (compress2(stored->data(), &n, bgra, uLong(size), o.zlib_level) != Z_OK) {
        *error = "zlib compression failed";
        return false;
      }
      stored->resize(n);
      return true;
    }
    case kcg::kSnappy: {
      // As with zlib, n is the worst-case room before the call and the real length after it.
      size_t n = snappy_max_compressed_length(size);
      stored->resize(n);
      if (snappy_compress(reinterpret_cast<const char*>(bgra), size,
                          reinterpret_cast<char*>(stored->data()), &n) != SNAPPY_OK) {
        *error = "Snappy compression failed";
        return false;
      }
      stored->resize(n);
      return true;
    }
    case kcg::kWebp: {
      if (rows == 0) return true;  // an empty part stays empty
      uint8_t* encoded = nullptr;
      const int stride = width * 4;
      // A negative quality selects lossless, and 0 to 100 goes to the lossy encoder. The library
      // allocates the result itself, so it is copied into the vector and released with WebPFree. A
      // length of 0 is how it signals failure.
      const size_t n =
          o.webp_quality < 0
              ? WebPEncodeLosslessBGRA(bgra, width, rows, stride, &encoded)
              : WebPEncodeBGRA(bgra, width, rows, stride, float(o.webp_quality), &encoded);
      if (n == 0) {
        WebPFree(encoded);
        *error = "WebP encoding failed";
        return false;
      }
      stored->assign(encoded, encoded + n);
      WebPFree(encoded);
      return true;
    }
    default:
      *error = "unknown payload method " + std::to_string(o.method);
      return false;
  }
}

}  // namespace

bool write_kcg(const uint8_t* bgra, int width, int height, const KcgOptions& options,
               std::vector<uint8_t>* out, std::string* error) {
  if (width < 1 || height < 1 || width > 8192 || height > 8192) {
    *error = "picture size " + std::to_string(width) + "x" + std::to_string(height) +
             " is outside 1..8192";
    return false;
  }
  // Half is rounded down: 5 rows give 2 and 3, and a single row gives 0 and 1. A split equal to
  // the height is allowed and leaves the second part without rows.
  int split = options.split_row < 0 ? height / 2 : options.split_row;
  if (split > height) {
    *error = "split row " + std::to_string(split) + " lies below the picture";
    return false;
  }
  // A WebP part cannot be empty of rows unless it is the second one of a one-row picture.
  if (options.method == kcg::kWebp && split == 0) split = height > 1 ? 1 : height;
  const size_t row_bytes = size_t(width) * 4;
  std::vector<uint8_t> part1, part2;
  if (!encode_part(bgra, width, split, options, &part1, error) ||
      !encode_part(bgra + row_bytes * size_t(split), width, height - split, options, &part2, error))
    return false;
  kcg::Header h;
  h.width = width;
  h.height = height;
  h.method = options.method;
  // The size limit keeps these values within 32 bits: 8192 x 8192 pixels take 268435456 bytes in
  // all.
  h.part1_output = uint32_t(row_bytes * size_t(split));
  h.part1_stored = uint32_t(part1.size());
  h.part2_output = uint32_t(row_bytes * size_t(height - split));
  h.part2_stored = uint32_t(part2.size());
  // Anything that the vector held past the header size is dropped here. The parts must follow in
  // this order, because the header describes them as first and second.
  out->resize(kcg::kHeaderSize);
  kcg::write_header(h, out->data());
  out->insert(out->end(), part1.begin(), part1.end());
  out->insert(out->end(), part2.begin(), part2.end());
  return true;
}

}  // namespace kestro::sdk

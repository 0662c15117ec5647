// GIF87a/89a: every image of the file becomes a frame record; the first one is drawn.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "base/sjis.h"
#include "codecs/decoders.h"

namespace kestro::codecs {

namespace {

// Reads bytes; past the end of the data it yields zeros, as the format's reader always did.
struct GifReader {
  std::span<const uint8_t> data;
  size_t pos = 0;
  bool at_end() const { return pos >= data.size(); }
  uint8_t u8() { return pos < data.size() ? data[pos++] : (pos++, 0); }
  uint16_t u16() {
    const uint8_t lo = u8();
    return uint16_t(lo | u8() << 8);
  }
  // Appends one chain of sub-blocks to `out` (null: skip it). Ends at the zero-length block.
  void sub_blocks(std::vector<uint8_t>* out) {
    for (;;) {
      const uint8_t size = u8();
      if (size == 0) return;
      if (pos >= data.size()) {
        pos += size;
        continue;  // past the end: the next size reads as 0
      }
      const size_t n = std::min<size_t>(size, data.size() - pos);
      if (out) out->insert(out->end(), data.begin() + pos, data.begin() + pos + n);
      pos += size;
    }
  }
  void palette(std::array<uint8_t, 768>& table, uint8_t flags) {
    const size_t count = size_t(2) << (flags & 7);
    for (size_t i = 0; i < count * 3; ++i) table[i] = u8();
  }
};

// Decodes the LZW stream `code` (minimum code size first) of a width x height image, in the row
// order of an interlaced or plain image, into `out_indices`: the indices of its top-left
// out_width x out_height part, in rows of out_width. Indices outside that part are decoded and
// passed over. A damaged stream leaves the remaining indices 0.
void decode_lzw(const std::vector<uint8_t>& code, int min_size, size_t w, size_t h, bool interlaced,
                uint8_t* out_indices, size_t out_width, size_t out_height) {
  if (min_size < 1 || min_size > 11 || w == 0 || h == 0) return;
  std::vector<uint32_t> rows(h);
  if (interlaced) {
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    size_t r = 0;
    for (int pass = 0; pass < 4; ++pass)
      for (size_t y = size_t(kStart[pass]); y < h; y += size_t(kStep[pass]))
        rows[r++] = uint32_t(y);
  } else {
    for (size_t y = 0; y < h; ++y) rows[y] = uint32_t(y);
  }
  const size_t total = w * h;
  size_t out = 0;
  auto emit = [&](uint8_t v) {
    if (out < total) {
      const size_t y = rows[out / w], x = out % w;
      if (y < out_height && x < out_width) out_indices[y * out_width + x] = v;
    }
    ++out;
  };

  std::array<uint16_t, 4096> prefix;
  std::array<uint8_t, 4096> suffix, first;
  std::array<uint8_t, 4097> stack;
  const int clear = 1 << min_size, end = clear + 1;
  for (int i = 0; i < clear; ++i) suffix[size_t(i)] = first[size_t(i)] = uint8_t(i);
  int code_size = min_size + 1, next = clear + 2, prev = -1;
  uint32_t bits = 0;
  int bit_count = 0;
  size_t in = 0;
  while (out < total) {
    while (bit_count < code_size && in < code.size()) {
      bits |= uint32_t(code[in++]) << bit_count;
      bit_count += 8;
    }
    if (bit_count < code_size) return;
    const int c = int(bits & ((1u << code_size) - 1));
    bits >>= code_size;
    bit_count -= code_size;
    if (c == clear) {
      code_size = min_size + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (c == end) return;
    int string_code;
    uint8_t lead;
    if (prev < 0) {
      if (c >= clear) return;
      emit(uint8_t(c));
      prev = c;
      continue;
    }
    if (c < next) {
      string_code = c;
      lead = first[size_t(c)];
    } else if (c == next && next < 4096) {
      string_code = -1;  // the previous string plus its own first byte
      lead = first[size_t(prev)];
    } else {
      return;
    }
    if (next < 4096) {
      prefix[size_t(next)] = uint16_t(prev);
      suffix[size_t(next)] = lead;
      first[size_t(next)] = first[size_t(prev)];
      ++next;
      if (next == (1 << code_size) && code_size < 12) ++code_size;
    }
    if (string_code < 0) string_code = next - 1;
    size_t depth = 0;
    for (int k = string_code; depth < stack.size();) {
      stack[depth++] = suffix[size_t(k)];
      if (k < clear) break;
      k = prefix[size_t(k)];
    }
    while (depth > 0) emit(stack[--depth]);
    prev = c;
  }
}

void draw_frame(const GifFrame& f, DecodedImage& image) {
  for (int y = 0; y < f.height; ++y) {
    const int64_t iy = int64_t(f.top) + y;
    if (iy >= image.height) break;
    uint8_t* dst = image.row(int(iy));
    for (int x = 0; x < f.width; ++x) {
      const int64_t ix = int64_t(f.left) + x;
      if (ix >= image.width) break;
      const uint8_t index = f.indices[size_t(y) * size_t(f.width) + size_t(x)];
      uint8_t* p = dst + ix * 4;
      p[0] = f.palette[index * 3 + 2];
      p[1] = f.palette[index * 3 + 1];
      p[2] = f.palette[index * 3];
      p[3] = (f.transparency && index == f.transparent_index) ? 0 : 255;
    }
  }
}

// The frame record at `index` of the list, reusing the one the layer already holds there.
GifFrame& next_frame(DecodedImage& image, size_t index) {
  if (image.frames.size() <= index) image.frames.emplace_back();
  return image.frames[index];
}

int read_blocks(GifReader& r, DecodeCall& call, const std::array<uint8_t, 768>& global,
                size_t& frame_count) {
  DecodedImage& image = call.image;
  int gce_flags = 0, delay = 0, transparent_index = 0, loop_count = 1;
  bool last_transparent = false;
  size_t budget = call.context.gif_frame_budget;
  bool keeping = true;
  int images_read = 0, dropped_from = 0;  // dropped_from counts from 1
  std::vector<uint8_t> data;
  // A file that simply ends after a whole block reads as if its trailer followed.
  while (!r.at_end()) {
    const uint8_t introducer = r.u8();
    if (introducer == 0x3B) break;
    if (introducer == 0x21) {
      const uint8_t label = r.u8();
      data.clear();
      r.sub_blocks(&data);
      if (label == 0xF9 && data.size() >= 4) {
        gce_flags = data[0];
        delay = data[1] | data[2] << 8;
        transparent_index = data[3];
        last_transparent = gce_flags & 1;
      } else if (label == 0xFF && data.size() >= 14 &&
                 (!std::memcmp(data.data(), "NETSCAPE", 8) ||
                  !std::memcmp(data.data(), "ANIMEXTS", 8)) &&
                 data[11] == 1) {
        loop_count = data[12] | data[13] << 8;
      }
      continue;
    }
    if (introducer != 0x2C) {
      image.has_alpha = last_transparent;
      return -1;
    }
    GifFrame header;
    header.left = r.u16();
    header.top = r.u16();
    header.width = r.u16();
    header.height = r.u16();
    const uint8_t flags = r.u8();
    header.palette = global;
    if (flags & 0x80) r.palette(header.palette, flags);
    const int min_size = r.u8();
    data.clear();
    const size_t area = size_t(header.width) * size_t(header.height);
    // The list is the start of the animation: after the first frame that does not fit, none is
    // kept, so that it never plays with a frame missing from its middle.
    keeping = keeping && frame_count < size_t(kMaxGifFrames) && area <= budget;
    const bool first = images_read++ == 0;
    if (!keeping && dropped_from == 0) dropped_from = images_read;
    r.sub_blocks(keeping || first ? &data : nullptr);
    GifFrame dropped;
    if (!keeping && !first) continue;
    budget -= keeping ? area : 0;
    GifFrame& f = keeping ? next_frame(image, frame_count++) : dropped;
    std::vector<uint8_t> indices = std::move(f.indices);
    f = header;
    f.disposal = (gce_flags >> 2) & 7;
    f.transparency = gce_flags & 1;
    f.delay = delay;
    f.transparent_index = transparent_index;
    f.loop_count = loop_count;
    if (!keeping) {
      // The first image is always the picture, even when its frame is not kept; only the part
      // that lands on the screen is decoded for it.
      f.width = int32_t(std::clamp<int64_t>(int64_t(image.width) - f.left, 0, f.width));
      f.height = int32_t(std::clamp<int64_t>(int64_t(image.height) - f.top, 0, f.height));
    }
    const size_t stored = size_t(f.width) * size_t(f.height);
    // A reused frame gives back storage beyond its new size: what the list holds stays within
    // the budget.
    if (indices.capacity() > stored) indices = std::vector<uint8_t>();
    indices.assign(stored, 0);
    f.indices = std::move(indices);
    decode_lzw(data, min_size, size_t(header.width), size_t(header.height), flags & 0x40,
               f.indices.data(), size_t(f.width), size_t(f.height));
    if (first) draw_frame(f, image);
  }
  if (dropped_from != 0 && call.context.notice)
    call.context.notice(format_message(
        utf8_to_sjis("[%s] の %d 枚目以降の GIF フレームは、上限を超えるため保持しません。"),
        {call.name, dropped_from}));
  image.has_alpha = last_transparent;
  return 0;
}

}  // namespace

int decode_gif(std::span<const uint8_t> bytes, DecodeCall& call) {
  GifReader r{bytes, 6};
  const int width = r.u16();
  const int height = r.u16();
  const uint8_t flags = r.u8();
  r.u8();  // background colour index
  r.u8();  // aspect ratio
  std::array<uint8_t, 768> global{};
  if (flags & 0x80) r.palette(global, flags);
  if (!call.check_size(width, height)) return -1;
  if (!call.allocate(width, height)) return -3;
  size_t frame_count = 0;
  const int result = read_blocks(r, call, global, frame_count);
  call.image.frames.resize(frame_count);
  return result;
}

}  // namespace kestro::codecs

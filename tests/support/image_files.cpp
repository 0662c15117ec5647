/*
 * Makes image files in memory for tests and reads PNG files back. BMP and GIF are put together
 * byte by byte, so a test controls header fields that an encoder library would choose itself,
 * while PNG, JPEG and WebP go through their libraries. The library writers take top-down BGRA rows
 * without padding, the layout test_pattern() produces and read_png_picture() returns. GIF pixels
 * pass through gif_lzw(), which must be given the same code size that the image's palettes lead
 * to.
 */
#include "tests/support/image_files.h"

#include <fstream>
#include <iterator>

#include "codecs/png_decoder.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <webp/encode.h>

#include <cstdlib>
#include <map>
#include <stdexcept>

namespace kestro::test {

namespace {

// Low byte first, as BMP and GIF store numbers: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped.
void u16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void u32(Bytes& b, uint32_t v) {
  u16(b, v & 0xffff);
  u16(b, v >> 16);
}

}  // namespace

// The values are given top-down whatever the sign of height; the sign only selects the order in
// which rows are stored, and goes into the header unchanged.
Bytes bmp_file(const BmpPicture& s) {
  const int h = s.height < 0 ? -s.height : s.height;
  // A negative width still reaches the header as it is, but the rows then hold no bytes.
  const int w = s.width < 0 ? 0 : s.width;
  // BMP rows are padded to a multiple of 4 bytes. Five pixels at 24 bits need 15 bytes: (120 + 31)
  // / 32 * 4 = 16.
  const size_t stride = (size_t(w) * size_t(s.bits) + 31) / 32 * 4;
  // 54 is the 14-byte file header plus the 40-byte info header; each palette entry adds 4 bytes.
  const uint32_t offset = 54 + uint32_t(s.palette.size()) * 4;
  Bytes b = {'B', 'M'};
  u32(b, offset + uint32_t(stride * size_t(h)));
  u32(b, 0);
  u32(b, offset);
  u32(b, 40);
  u32(b, uint32_t(s.width));
  u32(b, uint32_t(s.height));
  u16(b, 1);
  u16(b, uint32_t(s.bits));
  u32(b, s.compression);
  u32(b, uint32_t(stride * size_t(h)));
  u32(b, 2835);
  u32(b, 2835);
  u32(b, uint32_t(s.palette.size()));
  u32(b, 0);
  // Written low byte first, 0xRRGGBB comes out as blue, green, red; the mask keeps the fourth,
  // reserved byte 0.
  for (uint32_t c : s.palette) u32(b, c & 0xffffff);
  for (int fr = 0; fr < h; ++fr) {
    const int y = s.height < 0 ? fr : h - 1 - fr;  // bottom-up unless stored top-down
    Bytes row(stride, 0);
    // Stops where the values run out, so a list that is too short leaves the remaining pixels 0.
    for (int x = 0; x < w && size_t(y) * size_t(w) + size_t(x) < s.values.size(); ++x) {
      const uint32_t v = s.values[size_t(y) * size_t(w) + size_t(x)];
      switch (s.bits) {
        case 1:
          // The leftmost pixel takes the highest bit: x = 9 goes to byte 1, bit 6.
          row[size_t(x) / 8] |= uint8_t((v & 1) << (7 - x % 8));
          break;
        case 4:
          // The even pixel of each pair takes the high half of the byte.
          row[size_t(x) / 2] |= uint8_t((v & 15) << (x % 2 ? 0 : 4));
          break;
        case 8:
          row[size_t(x)] = uint8_t(v);
          break;
        case 24:
          for (int k = 0; k < 3; ++k) row[size_t(x) * 3 + size_t(k)] = uint8_t(v >> (8 * k));
          break;
        case 32:
          for (int k = 0; k < 4; ++k) row[size_t(x) * 4 + size_t(k)] = uint8_t(v >> (8 * k));
          break;
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

// Greedy LZW: w is the code of the longest run matched so far, and a run that is not in the table
// yet is emitted and entered. For indices 1 1 1 1 and min_size 2 the codes are 4 (clear), 1, 6, 1,
// 5 (end), where 6 stands for the pair 1 1. Each index must be below 1 << min_size, or it would
// collide with the clear and end codes.
Bytes gif_lzw(const std::vector<uint8_t>& indices, int min_size) {
  const int clear = 1 << min_size, end = clear + 1;
  Bytes codes;
  uint32_t acc = 0;
  int acc_bits = 0, width = min_size + 1, next = clear + 2;
  auto put = [&](int code) {
    // Codes are packed from the low bits up. At most 7 bits wait between calls, so with a 12-bit
    // code 32 bits are plenty.
    acc |= uint32_t(code) << acc_bits;
    acc_bits += width;
    while (acc_bits >= 8) {
      codes.push_back(uint8_t(acc));
      acc >>= 8;
      acc_bits -= 8;
    }
  };
  std::map<std::pair<int, int>, int> table;
  put(clear);
  int w = -1;
  for (uint8_t k : indices) {
    if (w < 0) {
      w = k;
      continue;
    }
    auto it = table.find({w, k});
    if (it != table.end()) {
      w = it->second;
      continue;
    }
    put(w);
    if (next < 4096) table[{w, k}] = next++;
    // The decoder adds each entry one code later, so it widens one code later too.
    if (next - 1 == (1 << width) && width < 12) ++width;
    // Codes have at most 12 bits, so 4096 entries fill the table. The clear code has to go out at
    // the old width; only after it do both sides start again at min_size + 1.
    if (next == 4096) {
      put(clear);
      table.clear();
      width = min_size + 1;
      next = clear + 2;
    }
    w = k;
  }
  if (w >= 0) put(w);
  // The decoder adds one more entry on reading the last data code and may widen before the end
  // code. In the 1 1 1 1 example next is 8 here, so the end code takes 4 bits instead of 3.
  if (w >= 0 && next == (1 << width) && width < 12) ++width;
  put(end);
  if (acc_bits > 0) codes.push_back(uint8_t(acc));
  Bytes b = {uint8_t(min_size)};
  // GIF data travels in blocks of at most 255 bytes, each led by its length.
  for (size_t i = 0; i < codes.size(); i += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - i);
    b.push_back(uint8_t(n));
    b.insert(b.end(), codes.begin() + long(i), codes.begin() + long(i + n));
  }
  // A block of length 0 ends the image data.
  b.push_back(0);
  return b;
}

namespace {
// The smallest n, at least 1, with 2^n >= count: 1 gives 1, 3 gives 2, 256 gives 8.
int table_bits(size_t count) {
  int bits = 1;
  while ((size_t(1) << bits) < count) ++bits;
  return bits;
}
// GIF colour tables have power-of-two sizes, so missing entries are filled with black: three
// colours are stored as four.
void put_palette(Bytes& b, const std::vector<uint32_t>& p, int bits) {
  for (size_t i = 0; i < (size_t(1) << bits); ++i) {
    const uint32_t c = i < p.size() ? p[i] : 0;
    b.push_back(uint8_t(c >> 16));
    b.push_back(uint8_t(c >> 8));
    b.push_back(uint8_t(c));
  }
}
}  // namespace

Bytes gif_file(const GifPicture& s) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  u16(b, uint32_t(s.width));
  u16(b, uint32_t(s.height));
  const int gbits = s.palette.empty() ? 0 : table_bits(s.palette.size());
  // The top bit announces a global table and the low bits hold its size exponent less one: four
  // colours give 0x81.
  b.push_back(uint8_t(s.palette.empty() ? 0 : 0x80 | (gbits - 1)));
  b.push_back(0);
  b.push_back(0);
  if (gbits) put_palette(b, s.palette, gbits);
  // A negative count leaves the extension out; 0 is written and means looping without end.
  if (s.loop_count >= 0) {
    const char id[] = "NETSCAPE2.0";
    b.insert(b.end(), {0x21, 0xFF, 11});
    // Eleven characters, leaving out the array's closing NUL.
    b.insert(b.end(), id, id + 11);
    b.insert(b.end(), {3, 1});
    u16(b, uint32_t(s.loop_count));
    b.push_back(0);
  }
  for (const GifImage& im : s.images) {
    if (im.control) {
      b.insert(b.end(), {0x21, 0xF9, 4});
      // Disposal sits in bits 2 to 4 and the transparency flag in bit 0, so disposal 2 with
      // transparency gives 9.
      b.push_back(uint8_t((im.disposal & 7) << 2 | (im.transparency ? 1 : 0)));
      u16(b, uint32_t(im.delay));
      b.push_back(uint8_t(im.transparent_index));
      b.push_back(0);
    }
    b.push_back(0x2C);
    u16(b, uint32_t(im.left));
    u16(b, uint32_t(im.top));
    u16(b, uint32_t(im.width));
    u16(b, uint32_t(im.height));
    const int lbits = im.local_palette.empty() ? 0 : table_bits(im.local_palette.size());
    b.push_back(uint8_t((lbits ? 0x80 | (lbits - 1) : 0) | (im.interlaced ? 0x40 : 0)));
    if (lbits) put_palette(b, im.local_palette, lbits);
    // Interlaced images store their rows in pass order.
    std::vector<uint8_t> stored;
    if (im.interlaced) {
      // For a height of 8 the rows are stored as 0, 4, 2, 6, 1, 3, 5, 7. The indices must cover
      // the full width * height, since whole rows are copied.
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < im.height; y += step[p])
          stored.insert(stored.end(), im.indices.begin() + long(y) * im.width,
                        im.indices.begin() + long(y + 1) * im.width);
    } else {
      stored = im.indices;
    }
    // GIF sets 2 as the smallest code size, even for two colours. Taking the larger of both
    // palettes may give wider codes than the image needs, which still decode.
    const int bits = std::max(2, std::max(gbits, lbits));
    const Bytes lzw = gif_lzw(stored, bits);
    b.insert(b.end(), lzw.begin(), lzw.end());
  }
  if (s.trailer) b.push_back(0x3B);
  return b;
}

Bytes png_file(int width, int height, const std::vector<uint8_t>& bgra, PngColour colour) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  // libpng reports an error by jumping back here, so its structures are freed before the exception
  // leaves.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("png_file");
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  const int type = colour == PngColour::rgba      ? PNG_COLOR_TYPE_RGBA
                   : colour == PngColour::rgb     ? PNG_COLOR_TYPE_RGB
                   : colour == PngColour::palette ? PNG_COLOR_TYPE_PALETTE
                                                  : PNG_COLOR_TYPE_GRAY;
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Palette files use two fixed colours, the first fully transparent. Both chunks must be set
  // before png_write_info() writes them out.
  if (colour == PngColour::palette) {
    png_color entries[2] = {{10, 20, 30}, {200, 210, 220}};
    png_byte alpha[1] = {0};
    png_set_PLTE(png, info, entries, 2);
    png_set_tRNS(png, info, alpha, 1, nullptr);
  }
  png_write_info(png, info);
  const int channels = colour == PngColour::rgba ? 4 : colour == PngColour::rgb ? 3 : 1;
  std::vector<uint8_t> row(size_t(width) * size_t(channels));
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = bgra.data() + size_t(y) * size_t(width) * 4;
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = src + x * 4;
      uint8_t* d = row.data() + size_t(x) * size_t(channels);
      if (colour == PngColour::palette) {
        // Green above 127 picks entry 1, otherwise the transparent entry 0; the other channels are
        // ignored.
        d[0] = p[1] > 127;
      } else if (channels == 1) {
        // Grey is the green channel alone, not a weighted mix.
        d[0] = p[1];
      } else {
        d[0] = p[2];
        d[1] = p[1];
        d[2] = p[0];
        if (channels == 4) d[3] = p[3];
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Three components give RGB and one gives grey from the green channel. With four, the source bytes
// are stored unchanged as C, M, Y, K.
Bytes jpeg_file(int width, int height, const std::vector<uint8_t>& bgra, int components,
                int quality, bool progressive) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = components;
  // Has to be set before jpeg_set_defaults(), which derives the file's colour space from it.
  c.in_color_space = components == 3 ? JCS_RGB : components == 4 ? JCS_CMYK : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  // Comes after the defaults, which would reset the scan script to a sequential one.
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(width) * size_t(components));
  while (c.next_scanline < c.image_height) {
    const uint8_t* src = bgra.data() + size_t(c.next_scanline) * size_t(width) * 4;
    for (int x = 0; x < width; ++x) {
      if (components == 4) {
        for (int k = 0; k < 4; ++k) row[size_t(x) * 4 + size_t(k)] = src[x * 4 + k];
      } else if (components == 3) {
        row[size_t(x) * 3] = src[x * 4 + 2];
        row[size_t(x) * 3 + 1] = src[x * 4 + 1];
        row[size_t(x) * 3 + 2] = src[x * 4];
      } else {
        row[size_t(x)] = src[x * 4 + 1];
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // libjpeg allocates and grows this buffer itself; pointer and size are final only after
  // jpeg_finish_compress(), and the caller has to free it.
  Bytes out(mem, mem + size);
  std::free(mem);
  return out;
}

Bytes webp_file(int width, int height, const std::vector<uint8_t>& bgra) {
  uint8_t* encoded = nullptr;
  // Lossless, but the encoder may change the colour of pixels with alpha 0, so a comparison should
  // leave those out. On failure n is 0 and the result is empty.
  const size_t n = WebPEncodeLosslessBGRA(bgra.data(), width, height, width * 4, &encoded);
  Bytes out(encoded, encoded + n);
  WebPFree(encoded);
  return out;
}

// Blue rises from left to right, green from top to bottom, and red changes from pixel to pixel, so
// swapped channels or flipped rows show up.
std::vector<uint8_t> test_pattern(int width, int height, bool with_transparency) {
  std::vector<uint8_t> p(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* q = p.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
      // The max() avoids dividing by 0 when the picture is one pixel wide. At width 5, x = 2 gives
      // 510 / 4 = 127.
      q[0] = uint8_t(x * 255 / std::max(1, width - 1));
      q[1] = uint8_t(y * 255 / std::max(1, height - 1));
      q[2] = uint8_t((x ^ y) * 37);
      // With transparency, the diagonals where x + y is a multiple of 7 are fully clear and the
      // other pixels have alpha 128 to 255.
      q[3] = !with_transparency ? 255 : (x + y) % 7 == 0 ? 0 : uint8_t(128 + (x * 13 + y) % 128);
    }
  return p;
}

}  // namespace kestro::test

namespace kestro::test {

// preload() supplies the size that the buffer for load() is made from, so it runs first. When
// false is returned after the file was opened, p may already have been changed.
bool read_png_picture(const std::string& path, PngPicture& p) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  PngDecoder d;
  int opaque = 0;
  if (d.preload(path, bytes, &p.width, &p.height, &opaque) != 0) return false;
  p.bgra.assign(size_t(p.width) * size_t(p.height) * 4, 0);
  return d.load(p.bgra.data(), p.height, p.width * 4) == 0;
}

}  // namespace kestro::test

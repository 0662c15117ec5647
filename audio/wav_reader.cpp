/*
 * Finds the sound data in the bytes of a WAV file and describes it as PCM that can be played.
 * read_wav walks the RIFF chunks and fills a Format. Plain PCM is then only located by offset and
 * size, while other encodings go through convert, whose decoders append 16-bit samples with put16.
 * The decoders rely on read_wav having checked for one or two channels and a nonzero block align.
 * A PCM result still refers to the file's bytes, so playing it needs them.
 */
#include "audio/wav_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kestro::audio {

namespace {

constexpr uint16_t kTagPcm = 1, kTagMsAdpcm = 2, kTagFloat = 3, kTagAlaw = 6, kTagMulaw = 7,
                   kTagImaAdpcm = 0x11, kTagExtensible = 0xFFFE;

uint16_t u16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
uint32_t u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Chunk {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

struct Format {
  uint16_t tag = 0, channels = 0, block_align = 0, bits = 0;
  uint32_t rate = 0;
  std::span<const uint8_t> extra;  // after the 18-byte header, as far as the chunk holds
};

// Appends one sample, low byte first, after limiting it to the 16-bit range: 40000 becomes 32767
// and is stored as FF 7F.
void put16(std::vector<uint8_t>& out, int v) {
  v = std::clamp(v, -32768, 32767);
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

// Expands one a-law byte. The XOR undoes the bit inversion of the coding, after which a set bit 7
// means positive. 0xAA turns into 0xFF: mantissa 0xF0 and segment 7 give (240 + 264) << 6 = 32256.
int alaw(uint8_t a) {
  a ^= 0x55;
  int t = (a & 0x0F) << 4;
  const int seg = (a & 0x70) >> 4;
  if (seg == 0)
    t += 8;
  else
    t = (t + 0x108) << (seg - 1);
  return (a & 0x80) ? t : -t;
}

// The byte is stored inverted, and the bias 0x84 that takes part in the shift is removed at the
// end. 0xFF gives 0, and 0x00 gives 0x84 - (252 << 7) = -32124.
int mulaw(uint8_t u) {
  u = uint8_t(~u);
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return (u & 0x80) ? 0x84 - t : t - 0x84;
}

constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct ImaChannel {
  int predictor = 0, index = 0;
  // `nibble` must be 0 to 15, as it indexes kImaIndex. Bits 0 to 2 add a quarter, a half and the
  // whole of the step to a base of one eighth; bit 3 makes the difference negative. From predictor
  // 0 and index 0 (step 7), nibble 7 gives 0 + 1 + 3 + 7 = 11 and moves the index to 8.
  int decode(int nibble) {
    const int step = kImaSteps[index];
    int diff = step >> 3;
    if (nibble & 1) diff += step >> 2;
    if (nibble & 2) diff += step >> 1;
    if (nibble & 4) diff += step;
    predictor = std::clamp(nibble & 8 ? predictor - diff : predictor + diff, -32768, 32767);
    // The limit keeps the next step lookup inside the 89 entries.
    index = std::clamp(index + kImaIndex[nibble], 0, 88);
    return predictor;
  }
};

// IMA ADPCM: per block and channel a 4-byte header (first sample, step index), then groups of
// 4 bytes per channel, 8 samples each, low nibble first.
bool decode_ima(const Format& f, std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  const int ch = f.channels;
  const size_t block = f.block_align;
  // A block has to be the headers plus whole 4-byte groups for each channel, since the loops below
  // read that much without further checks. A mono block of 256 bytes has 63 groups, so 1 + 63 * 8
  // = 505 samples.
  if (f.bits != 4 || block < size_t(4 * ch) || (block - 4 * ch) % (4 * ch) != 0) return false;
  const size_t groups = (block - 4 * ch) / (4 * ch);
  std::vector<int> frame(size_t(ch) * 8);
  for (size_t at = 0; at + block <= data.size(); at += block) {
    const uint8_t* b = data.data() + at;
    ImaChannel c[2];
    for (int k = 0; k < ch; ++k) {
      c[k].predictor = int16_t(u16(b + 4 * k));
      c[k].index = std::min<int>(b[4 * k + 2], 88);
      put16(out, c[k].predictor);
    }
    const uint8_t* p = b + 4 * ch;
    for (size_t g = 0; g < groups; ++g) {
      for (int k = 0; k < ch; ++k, p += 4)
        for (int i = 0; i < 4; ++i) {
          // A channel's 8 samples arrive together but are played interleaved, so sample s of
          // channel k goes to slot s * ch + k.
          frame[size_t(2 * i) * ch + k] = c[k].decode(p[i] & 0x0F);
          frame[size_t(2 * i + 1) * ch + k] = c[k].decode(p[i] >> 4);
        }
      for (int v : frame) put16(out, v);
    }
  }
  return true;
}

// Microsoft ADPCM: per block a header of predictor indexes, deltas and two samples per
// channel (the older first), then one nibble per sample, high nibble first, channels
// interleaved.
bool decode_ms_adpcm(const Format& f, std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  static constexpr int kAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                     768, 614, 512, 409, 307, 230, 230, 230};
  static constexpr int kStandard[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                          {240, 0}, {460, -208}, {392, -232}};
  const int ch = f.channels;
  const size_t block = f.block_align;
  if (f.bits != 4 || block < size_t(7 * ch)) return false;
  std::vector<std::array<int, 2>> coef;
  // The chunk can bring its own coefficient pairs, with their count at offset 2. Pairs that the
  // chunk is too short to hold are left out.
  if (f.extra.size() >= 4) {
    const size_t count = u16(f.extra.data() + 2);
    for (size_t i = 0; i < count && 4 + i * 4 + 4 <= f.extra.size(); ++i)
      coef.push_back(
          {int16_t(u16(f.extra.data() + 4 + i * 4)), int16_t(u16(f.extra.data() + 6 + i * 4))});
  }
  if (coef.empty())
    for (const auto& c : kStandard) coef.push_back({c[0], c[1]});
  // Two samples per channel come from the header, the rest from nibbles: a mono block of 256 bytes
  // gives 2 + 249 * 2 = 500.
  const size_t samples_per_block = 2 + (block - 7 * size_t(ch)) * 2 / size_t(ch);
  for (size_t at = 0; at + block <= data.size(); at += block) {
    const uint8_t* b = data.data() + at;
    int c1[2], c2[2], delta[2], s1[2], s2[2];
    for (int k = 0; k < ch; ++k) {
      const size_t predictor = std::min<size_t>(b[k], coef.size() - 1);
      c1[k] = coef[predictor][0];
      c2[k] = coef[predictor][1];
      delta[k] = int16_t(u16(b + ch + 2 * k));
      s1[k] = int16_t(u16(b + 3 * ch + 2 * k));
      s2[k] = int16_t(u16(b + 5 * ch + 2 * k));
    }
    for (int k = 0; k < ch; ++k) put16(out, s2[k]);
    for (int k = 0; k < ch; ++k) put16(out, s1[k]);
    const uint8_t* p = b + 7 * ch;
    size_t nibbles = (samples_per_block - 2) * size_t(ch);
    for (size_t i = 0; i < nibbles; ++i) {
      const int k = int(i % size_t(ch));
      const int nib = (i & 1) ? p[i / 2] & 0x0F : p[i / 2] >> 4;
      const int predict = (s1[k] * c1[k] + s2[k] * c2[k]) / 256;
      const int value = std::clamp(predict + (nib >= 8 ? nib - 16 : nib) * delta[k], -32768, 32767);
      put16(out, value);
      // The history moves back before the new value replaces s1, and delta adapts only after it
      // has scaled this nibble.
      s2[k] = s1[k];
      s1[k] = value;
      // Without the floor of 16, delta could shrink to 0 and stay there: 230 * 16 / 256 is already
      // down to 14.
      delta[k] = std::max(16, kAdapt[nib] * delta[k] / 256);
    }
  }
  return true;
}

bool convert(const Format& f, std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  switch (f.tag) {
    case kTagFloat: {
      if (f.bits != 32 && f.bits != 64) return false;
      const size_t width = f.bits / 8;
      out.reserve(data.size() / width * 2);
      for (size_t i = 0; i + width <= data.size(); i += width) {
        double v;
        if (width == 4) {
          float x;
          std::memcpy(&x, data.data() + i, 4);
          v = x;
        } else {
          std::memcpy(&v, data.data() + i, 8);
        }
        // Full scale is 32767 on both sides, so 0.5 becomes 16384 and anything finite above 1.0 is
        // held at 32767. NaN and infinities become 0.
        put16(out, std::isfinite(v) ? int(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)) : 0);
      }
      return true;
    }
    case kTagAlaw:
    case kTagMulaw:
      if (f.bits != 8) return false;
      out.reserve(data.size() * 2);
      for (uint8_t b : data) put16(out, f.tag == kTagAlaw ? alaw(b) : mulaw(b));
      return true;
    case kTagImaAdpcm:
      return decode_ima(f, data, out);
    case kTagMsAdpcm:
      return decode_ms_adpcm(f, data, out);
    default:
      return false;
  }
}

}  // namespace

WavResult read_wav(std::span<const uint8_t> file, WavSound& out) {
  out = WavSound{};
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    return WavResult::not_riff;
  // The RIFF size is trusted only as far as the file reaches.
  const size_t end = std::min<size_t>(file.size(), size_t(u32(file.data() + 4)) + 8);
  Chunk fmt, data;
  bool have_fmt = false, have_data = false;
  // Each turn needs a whole 8-byte chunk header before `end`, so `end - body` cannot wrap below
  // zero.
  for (size_t at = 12; at + 8 <= end;) {
    const uint8_t* id = file.data() + at;
    const size_t size = u32(id + 4);
    const size_t body = at + 8;
    const size_t avail = std::min(size, end - body);
    if (!have_fmt && std::memcmp(id, "fmt ", 4) == 0) {
      fmt = {id + 8, avail};
      have_fmt = true;
    } else if (have_fmt && !have_data && std::memcmp(id, "data", 4) == 0) {
      data = {id + 8, avail};
      have_data = true;
      break;
    }
    // A chunk that claims to reach past the end has no successor to look for.
    if (size > end - body) break;
    // Chunk bodies are padded to an even length: one of 5 bytes is followed by a filler byte.
    at = body + size + (size & 1);
  }
  if (!have_fmt || fmt.size < 16) return WavResult::no_format;
  if (!have_data) return WavResult::no_data;

  Format f;
  f.tag = u16(fmt.data);
  f.channels = u16(fmt.data + 2);
  f.rate = u32(fmt.data + 4);
  f.block_align = u16(fmt.data + 12);
  f.bits = u16(fmt.data + 14);
  if (fmt.size > 18) f.extra = {fmt.data + 18, fmt.size - 18};  // what follows the extra size
  if (f.tag == kTagExtensible) {
    // The sub-format's first two bytes are the plain tag it stands for.
    if (f.extra.size() < 8) return WavResult::unsupported;
    f.tag = u16(f.extra.data() + 6);
    if (f.tag != kTagPcm && f.tag != kTagFloat) return WavResult::unsupported;
  }
  if (f.channels < 1 || f.channels > 2 || f.rate == 0 || f.rate > 384000 || f.block_align == 0)
    return WavResult::unsupported;
  // The tag is reported as stored, so an extensible file shows 0xFFFE here and not the tag found
  // inside it.
  out.tag = u16(fmt.data);
  const std::span<const uint8_t> pcm(data.data, data.size);
  if (f.tag == kTagPcm) {
    out.format = {f.channels, f.bits, f.rate};
    if (!out.format.valid() || f.block_align != out.format.block_align())
      return WavResult::unsupported;
    out.data_offset = size_t(data.data - file.data());
    // Drops a partial last frame: 1003 bytes in 4-byte frames leave 1000.
    out.data_size = data.size / f.block_align * f.block_align;
    return out.data_size ? WavResult::ok : WavResult::damaged;
  }
  if (!convert(f, pcm, out.converted)) return WavResult::unsupported;
  out.format = {f.channels, 16, f.rate};
  out.data_size = out.converted.size() / out.format.block_align() * out.format.block_align();
  out.converted.resize(out.data_size);
  // Data shorter than one ADPCM block, for example, decodes to nothing.
  if (out.data_size == 0) {
    out.converted = {};
    return WavResult::damaged;
  }
  return WavResult::ok;
}

}  // namespace kestro::audio

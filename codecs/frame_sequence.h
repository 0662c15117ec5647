#pragma once
// Frame sequences: one file of many pictures, each a JPEG colour image with an optional JPEG
// alpha image, shown frame by frame in a layer. The file:
//
//   0  two words (not read)        8  frame count N        12 alpha mode
//   16 value 1   20 value 2        24 value 3              28 one word (not read)
//   32 N frame offsets, then N colour lengths, then N alpha lengths (32-bit little-endian)
//   at frame offset i: the colour image, directly followed by the alpha image
//
// Every image is stored scrambled: each byte is XORed with kFrameSequenceMask[position % 16],
// the position counting from 0 in that image.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "resources/file_buffer.h"

namespace kestro::codecs {

inline constexpr std::array<uint8_t, 16> kFrameSequenceMask = {
    0x4B, 0x45, 0x53, 0x54, 0x52, 0x4F, 0x2D, 0x46, 0x52, 0x41, 0x4D, 0x45, 0x53, 0x5A, 0xA5, 0x3C};
inline constexpr size_t kFrameSequenceHeader = 32;

struct FrameSequence {
  int32_t frame_count = 0;
  int32_t alpha_mode = 0;
  int32_t value1 = 0, value2 = 0, value3 = 0;
  FileBuffer bytes;  // the whole file, its images unscrambled

  // Frame i's images; empty when the frame table points outside the file (such a frame is
  // treated as a stream the decoder rejects).
  std::span<const uint8_t> colour(int32_t i) const;
  std::span<const uint8_t> alpha(int32_t i) const;

 private:
  uint32_t word(size_t table, int32_t i) const;
  friend std::unique_ptr<FrameSequence> load_frame_sequence(FileBuffer bytes);
};

// Takes a file's bytes: null when the header or the frame table does not fit in the file.
// Otherwise every frame's images that lie inside the file are unscrambled in place.
std::unique_ptr<FrameSequence> load_frame_sequence(FileBuffer bytes);

// A sequence file from frames given as plain JPEG bytes (colour, and alpha or empty); the images
// are scrambled on the way in. For the SDK and for tests.
struct FrameImages {
  std::vector<uint8_t> colour;
  std::vector<uint8_t> alpha;
};
std::vector<uint8_t> write_frame_sequence(const std::vector<FrameImages>& frames,
                                          int32_t alpha_mode, int32_t value1 = 0,
                                          int32_t value2 = 0, int32_t value3 = 0);

// XORs `image` with the mask (scrambling and unscrambling are the same step).
void scramble_frame_image(std::span<uint8_t> image);

// Where a decoded colour image goes: called once with its size after the header is read; returns
// the first row of 32-bit pixels and the row pitch in bytes, or a null row to give up.
struct FrameTarget {
  uint8_t* rows = nullptr;
  size_t pitch = 0;
};
using FrameTargetFor = std::function<FrameTarget(int width, int height)>;

// Decodes a colour image into the target: three components give opaque BGRA pixels, any other
// image is taken as grey (one byte per pixel). Returns 0, or -1 when the decoder rejected the
// stream (the rows written so far stay).
int decode_frame_colour(std::span<const uint8_t> jpeg, const FrameTargetFor& target);

// Decodes an alpha image and writes its samples into the alpha bytes of `pixels` (width x height
// pixels of `pitch` bytes), row after row from the top, one sample per pixel; an image of another
// size is clipped to the layer. Only a one-component image is used. Returns 0 or -1.
int decode_frame_alpha(std::span<const uint8_t> jpeg, uint8_t* pixels, int width, int height,
                       size_t pitch);

}  // namespace kestro::codecs

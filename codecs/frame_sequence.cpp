/*
 * Builds and loads frame sequences, and decodes their JPEG pictures through libjpeg into 32-bit
 * pixels. Loading checks the header and tables and then unscrambles the images in place, so the
 * spans handed out for a frame are plain JPEG data that point into the sequence's own buffer. Both
 * decoders fill a Job and pass it to decode, which owns the libjpeg object, and on to run, which
 * holds the point that a libjpeg error jumps back to. A frame's colour has to be decoded before
 * its alpha, because the colour pass writes 255 into every alpha byte it reaches.
 */
#include "codecs/frame_sequence.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "base/bytes.h"
#include "codecs/image_decoder.h"

namespace kestro::codecs {

namespace {

struct ErrorManager {
  // Must stay the first member: libjpeg knows only this part, and on_error_exit casts its address
  // back to the whole ErrorManager.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void on_error_exit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}
void on_output_message(j_common_ptr) {}

// A hostile stream could ask for thousands of scans; the frames are baseline JPEGs.
void on_progress(j_common_ptr info) {
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->is_decompressor && d->input_scan_number > 100) {
    info->err->msg_code = JERR_NOT_COMPILED;
    info->err->error_exit(info);
  }
}

// What a decode writes where; kept outside the setjmp frame so the error exit unwinds nothing.
struct Job {
  std::span<const uint8_t> jpeg;
  // Non-null selects the colour branch of run; otherwise the alpha fields are used.
  const FrameTargetFor* colour = nullptr;  // colour decode
  uint8_t* alpha_pixels = nullptr;         // alpha decode
  int alpha_width = 0, alpha_height = 0;
  size_t alpha_pitch = 0;
  std::vector<uint8_t> row;
};

int run(jpeg_decompress_struct& d, ErrorManager& err, Job& job) {
  // An error in a later libjpeg call lands here with 1 and becomes -1; rows already written stay
  // as they are.
  if (setjmp(err.jump)) return -1;
  jpeg_create_decompress(&d);
  jpeg_progress_mgr progress{};
  progress.progress_monitor = on_progress;
  d.progress = &progress;
  jpeg_mem_src(&d, job.jpeg.data(), static_cast<unsigned long>(job.jpeg.size()));
  jpeg_read_header(&d, TRUE);
  if (d.image_width > unsigned(kMaxImageSide) || d.image_height > unsigned(kMaxImageSide)) {
    // The layer's buffer rule reports a picture that is too wide; a taller one than any layer
    // may be is a stream rejected before anything is allocated.
    if (job.colour && d.image_width > unsigned(kMaxImageSide))
      (*job.colour)(int(d.image_width), int(d.image_height));
    return -1;
  }
  if (job.colour) {
    const bool colour = d.num_components == 3;
    if (colour) d.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d);
    const int width = int(d.output_width), height = int(d.output_height);
    const FrameTarget t = (*job.colour)(width, height);
    // Kept apart from -1 only inside this file: decode_frame_colour turns it into -1.
    if (!t.rows) return -2;
    if (!colour) job.row.resize(size_t(width) * size_t(d.output_components));
    while (d.output_scanline < d.output_height) {
      uint8_t* out = t.rows + size_t(d.output_scanline) * t.pitch;
      JSAMPROW row = colour ? out : job.row.data();
      if (jpeg_read_scanlines(&d, &row, 1) != 1) break;
      if (!colour)
        for (int x = 0; x < width; ++x) {
          out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = job.row[size_t(x)];
          out[x * 4 + 3] = 255;
        }
    }
  } else {
    if (d.num_components != 1) return -1;
    jpeg_start_decompress(&d);
    const int width = int(d.output_width);
    job.row.resize(size_t(width));
    const int w = std::min(width, job.alpha_width);
    while (d.output_scanline < d.output_height) {
      const int y = int(d.output_scanline);
      JSAMPROW row = job.row.data();
      if (jpeg_read_scanlines(&d, &row, 1) != 1) break;
      // Rows below the layer are still read, since jpeg_finish_decompress raises an error when
      // scanlines are left over.
      if (y >= job.alpha_height) continue;
      uint8_t* out = job.alpha_pixels + size_t(y) * job.alpha_pitch;
      // Whole pixels read and written: the compiler turns this into vector code, where a store
      // of every fourth byte stays a byte loop.
      const uint8_t* a = job.row.data();
      for (int x = 0; x < w; ++x) {
        uint32_t px;
        std::memcpy(&px, out + x * 4, 4);
        // Replaces the top byte alone, which is the alpha byte in little-endian memory: 0x11223344
        // with sample 0x80 becomes 0x80223344.
        px = (px & 0x00FFFFFFu) | uint32_t(a[x]) << 24;
        std::memcpy(out + x * 4, &px, 4);
      }
    }
  }
  jpeg_finish_decompress(&d);
  return 0;
}

int decode(Job& job) {
  // The memory source refuses an empty buffer through the error exit.
  if (job.jpeg.empty()) return -1;
  // Zeroed so that jpeg_destroy_decompress finds nothing to free if creation itself fails.
  jpeg_decompress_struct d{};
  ErrorManager err{};
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error_exit;
  err.pub.output_message = on_output_message;
  const int result = run(d, err, job);
  // Reached on each way out of run, the error jump included, so libjpeg's memory is freed here and
  // nowhere else.
  jpeg_destroy_decompress(&d);
  return result;
}

}  // namespace

void scramble_frame_image(std::span<uint8_t> image) {
  // The mask restarts with each call, so a span has to begin at its image's first byte; a leading
  // 0xFF is stored as 0xB4.
  for (size_t i = 0; i < image.size(); ++i) image[i] ^= kFrameSequenceMask[i % 16];
}

std::vector<uint8_t> write_frame_sequence(const std::vector<FrameImages>& frames,
                                          int32_t alpha_mode, int32_t value1, int32_t value2,
                                          int32_t value3) {
  const size_t n = frames.size();
  // Header and tables are reserved first and filled in as images are appended: two frames take 32
  // + 24 bytes, so the first offset is 56.
  std::vector<uint8_t> out(kFrameSequenceHeader + 12 * n);
  auto put = [&](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) out[at + size_t(b)] = uint8_t(v >> (8 * b));
  };
  put(8, uint32_t(n));
  put(12, uint32_t(alpha_mode));
  put(16, uint32_t(value1));
  put(20, uint32_t(value2));
  put(24, uint32_t(value3));
  for (size_t i = 0; i < n; ++i) {
    put(kFrameSequenceHeader + 4 * i, uint32_t(out.size()));
    put(kFrameSequenceHeader + 4 * (n + i), uint32_t(frames[i].colour.size()));
    put(kFrameSequenceHeader + 4 * (2 * n + i), uint32_t(frames[i].alpha.size()));
    for (const auto* image : {&frames[i].colour, &frames[i].alpha}) {
      const size_t start = out.size();
      out.insert(out.end(), image->begin(), image->end());
      scramble_frame_image({out.data() + start, image->size()});
    }
  }
  return out;
}

// Tables 0, 1 and 2 hold offsets, colour lengths and alpha lengths. With three frames, word(2, 1)
// reads at 32 + (2 * 3 + 1) * 4 = 60. Nothing is checked here: the caller bounds i, and loading
// has proved that the tables fit.
uint32_t FrameSequence::word(size_t table, int32_t i) const {
  return load_le32(bytes.data() + kFrameSequenceHeader +
                   (table * size_t(frame_count) + size_t(i)) * 4);
}

std::span<const uint8_t> FrameSequence::colour(int32_t i) const {
  if (i < 0 || i >= frame_count) return {};
  // Summed in 64 bits, so that 0xFFFFFFF0 + 0x20 fails the size check instead of wrapping to 0x10.
  const uint64_t offset = word(0, i), length = word(1, i);
  if (offset + length > bytes.size()) return {};
  return {bytes.data() + offset, size_t(length)};
}

std::span<const uint8_t> FrameSequence::alpha(int32_t i) const {
  if (i < 0 || i >= frame_count) return {};
  const uint64_t offset = uint64_t(word(0, i)) + word(1, i), length = word(2, i);
  if (offset + length > bytes.size()) return {};
  return {bytes.data() + offset, size_t(length)};
}

std::unique_ptr<FrameSequence> load_frame_sequence(FileBuffer bytes) {
  if (bytes.size() < kFrameSequenceHeader) return nullptr;
  auto s = std::make_unique<FrameSequence>();
  const uint8_t* p = bytes.data();
  s->frame_count = int32_t(load_le32(p + 8));
  s->alpha_mode = int32_t(load_le32(p + 12));
  s->value1 = int32_t(load_le32(p + 16));
  s->value2 = int32_t(load_le32(p + 20));
  s->value3 = int32_t(load_le32(p + 24));
  // The three word tables must lie inside the file; a count below 1 has no frames to show.
  const int64_t n = std::max<int32_t>(s->frame_count, 0);
  if (kFrameSequenceHeader + uint64_t(n) * 12 > bytes.size()) return nullptr;
  s->frame_count = int32_t(n);
  // The count and the buffer must both be in place before the loop, because colour and alpha read
  // them.
  s->bytes = std::move(bytes);
  for (int32_t i = 0; i < s->frame_count; ++i) {
    for (std::span<const uint8_t> image : {s->colour(i), s->alpha(i)}) {
      uint8_t* start = s->bytes.data() + (image.data() - s->bytes.data());
      if (!image.empty()) scramble_frame_image({start, image.size()});
    }
  }
  return s;
}

int decode_frame_colour(std::span<const uint8_t> jpeg, const FrameTargetFor& target) {
  Job job;
  job.jpeg = jpeg;
  job.colour = &target;
  return decode(job) == 0 ? 0 : -1;
}

// Pixels that the alpha image does not cover keep the alpha they had.
int decode_frame_alpha(std::span<const uint8_t> jpeg, uint8_t* pixels, int width, int height,
                       size_t pitch) {
  Job job;
  job.jpeg = jpeg;
  job.alpha_pixels = pixels;
  job.alpha_width = width;
  job.alpha_height = height;
  job.alpha_pitch = pitch;
  return decode(job);
}

}  // namespace kestro::codecs

#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// A picture to save: 32-bit BGRA, straight alpha, rows top to bottom `pitch` bytes apart.
struct SavedPicture {
  const uint8_t* bgra = nullptr;
  int width = 0;
  int height = 0;
  size_t pitch = 0;
  bool has_alpha = false;
};

// Where the writers show their plain message boxes (Shift-JIS text); may be empty.
using SaveMessageBox = std::function<void(std::string_view text)>;

// The four image writers of a layer save. Each encodes the whole file in memory and writes it to
// a temporary name that is renamed over `path` once it is complete, so a failed save never
// leaves a partial file under the final name.
// 0, or -1 when the file cannot be written.
int save_bmp(const SavedPicture& picture, const std::string& path, const SaveMessageBox& box);
// `level` 0..9; 0, or -1 when the file cannot be written.
int save_png(const SavedPicture& picture, const std::string& path, int level,
             const SaveMessageBox& box);
// `quality` 1..100; 0, -2 when the encoder fails, -1 when the file cannot be written.
int save_jpeg(const SavedPicture& picture, const std::string& path, int quality,
              const SaveMessageBox& box);
// `quality` 0..100, or 101 for lossless; 0, or -1 when the file cannot be written.
int save_webp(const SavedPicture& picture, const std::string& path, int quality,
              const SaveMessageBox& box);

// The encoders alone, for the writers above and their benchmarks. Empty on failure.
std::vector<uint8_t> encode_bmp(const SavedPicture& picture);
std::vector<uint8_t> encode_png(const SavedPicture& picture, int level);
std::vector<uint8_t> encode_jpeg(const SavedPicture& picture, int quality);
// The alpha bytes as a one-component (grey) JPEG: the alpha image of a frame sequence.
std::vector<uint8_t> encode_jpeg_alpha(const SavedPicture& picture, int quality);
std::vector<uint8_t> encode_webp(const SavedPicture& picture, int quality);

}  // namespace kestro

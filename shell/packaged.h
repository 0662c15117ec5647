#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace kestro {

// A release executable carries its game data behind its own image. An ELF file has no
// resources, so the image length lives in a 16-byte trailer at the very end of the file:
//   [executable image, L bytes]["KTER"][int32 data start][int32 screen-saver word][4 bytes 0]
//   [preview picture, when a screen saver][appended pack data ...][trailer]
// trailer: int32 L, int32 0, the 8 bytes "KT_RES01". All integers little-endian.
struct PackagedInfo {
  int32_t image_length = 0;  // L, the stand-in for the image-length resource
  bool packaged = false;     // data is appended: no script compiler, one instance per executable
  int64_t data_start = 0;    // where the appended pack data begins
  int32_t screen_saver_word = 0;  // non-zero: a screen saver; also the preview picture's length
};

inline constexpr char kTrailerMagic[8] = {'K', 'T', '_', 'R', 'E', 'S', '0', '1'};
inline constexpr int kTrailerSize = 16;
inline constexpr int kMarkerBlockSize = 16;  // "KTER", data start, screen-saver word, padding

// Reads the trailer of `path`. A file without a trailer is a plain runtime (length 0). Returns
// nullopt when the trailer is present but damaged (the engine then ends with "FS").
std::optional<PackagedInfo> detect_packaged(const std::string& path);

// Builds the bytes that follow the executable image: marker block, (preview), data, trailer.
// Shared with the SDK tool that writes packaged executables.
std::string packaged_marker_block(int64_t data_start, int32_t screen_saver_word);
std::string packaged_trailer(int32_t image_length);

}  // namespace kestro

#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kestro {

class ErrorReporter;

// The project configuration written by the compiler (ktbin/ktcfg.kbn).
struct ProjectConfig {
  int32_t width = 640;  // window client size; 0 x 0 in the file means the desktop size
  int32_t height = 480;
  bool show_window = true;
  std::array<uint8_t, 8> image_extension_priority{};
  std::array<uint8_t, 4> sound_extension_priority{};
  uint8_t thread_mode = 0;
  uint8_t debug_mode = 0;
  uint8_t sound_option = 0;
  uint8_t window_option_a = 0;  // offset 52
  uint8_t window_option_b = 0;  // offset 56
  int32_t loose_files_first_development = 0;
  int32_t loose_files_first_packaged = 0;
  std::string caption = " ";  // Shift-JIS
  // Texture size for the GPU renderer, chosen once from the window size.
  int32_t texture_width = 0;
  int32_t texture_height = 0;
};

inline constexpr size_t kConfigurationHeaderSize = 78;

// Parses a ktcfg.kbn image into `config`. Reports 901020 (sizes, thread mode, or a file too
// short for its fields) or 901000 (caption over 128 bytes), both with stop, and returns -1;
// returns 0 on success.
int load_configuration(std::span<const uint8_t> image, int desktop_width, int desktop_height,
                       ProjectConfig& config, ErrorReporter& errors);

// The smallest of 256..4096 that holds `size`, 4096 when larger.
int32_t texture_side_for(int32_t size);

}  // namespace kestro

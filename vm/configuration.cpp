/*
 * Turns the project configuration image into checked settings. All fields are read first, in file
 * order, then checked, and `config` is written only after the last check, so a failed load leaves
 * it as it was. Each refusal is reported before -1 is returned.
 */
#include "vm/configuration.h"

#include "base/bytes.h"
#include "base/errors.h"

namespace kestro {

// 640 gives 1024 and 480 gives 512; zero or less gives 256.
int32_t texture_side_for(int32_t size) {
  for (int32_t side : {256, 512, 1024, 2048, 4096})
    if (side >= size) return side;
  return 4096;
}

int load_configuration(std::span<const uint8_t> image, int desktop_width, int desktop_height,
                       ProjectConfig& config, ErrorReporter& errors) {
  // Reading starts at byte 16, and the skips keep later fields in place: the window options fall
  // at 52 and 56, the caption at 78.
  ByteReader r(image, 16);
  int32_t width = r.i32();
  int32_t height = r.i32();
  int32_t show = r.i32();
  auto image_ext = r.bytes(8);
  auto sound_ext = r.bytes(4);
  int32_t thread_mode = r.i32();
  int32_t debug = r.i32();
  int32_t sound = r.i32();
  int32_t win_a = r.i32();
  int32_t win_b = r.i32();
  r.skip(4);
  int32_t loose_dev = r.i32();
  int32_t loose_pkg = r.i32();
  r.skip(4);
  uint16_t caption_length = r.u16();
  auto caption = r.bytes(caption_length);
  if (r.failed()) {
    errors.report_error(901020, true);
    return -1;
  }
  // Both must be zero to take the desktop size; 0 x 600 falls through to the range check and is
  // refused.
  if (width == 0 && height == 0) {
    width = desktop_width;
    height = desktop_height;
  } else if (width < 128 || width > 8192 || height < 16 || height > 8192) {
    errors.report_error(901020, true);
    return -1;
  }
  if (caption_length > 128) {
    errors.report_error(901000, true);
    return -1;
  }
  if (thread_mode < 0 || thread_mode > 1) {
    errors.report_error(901020, true);
    return -1;
  }
  config.width = width;
  config.height = height;
  config.show_window = show == 1;
  std::copy(image_ext.begin(), image_ext.end(), config.image_extension_priority.begin());
  std::copy(sound_ext.begin(), sound_ext.end(), config.sound_extension_priority.begin());
  config.thread_mode = uint8_t(thread_mode);
  config.debug_mode = uint8_t(debug);
  config.sound_option = uint8_t(sound);
  config.window_option_a = uint8_t(win_a);
  config.window_option_b = uint8_t(win_b);
  config.loose_files_first_development = loose_dev;
  config.loose_files_first_packaged = loose_pkg;
  config.caption = caption_length == 0
                       ? std::string(" ")
                       : std::string(reinterpret_cast<const char*>(caption.data()), caption.size());
  // A texture size already set is kept. `width` is by now the desktop's if the file gave 0 x 0, so
  // a 1920 desktop gives 2048.
  if (config.texture_width == 0) config.texture_width = texture_side_for(width);
  if (config.texture_height == 0) config.texture_height = texture_side_for(height);
  return 0;
}

}  // namespace kestro

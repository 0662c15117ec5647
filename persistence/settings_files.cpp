/*
 * Reads two settings images as arrays of int32 values and works out where save files go. A value
 * that is missing or out of range leaves a default standing, so a short or empty image still gives
 * a full result. The number from parse_save_location fits the `location` of save_folder_place,
 * which picks the root and sub-folders, and save_folder joins that place into one path.
 */
#include "persistence/settings_files.h"

#include "base/bytes.h"

namespace kestro {
namespace {
// The value at `index`, or -1 when the file is too short to hold it.
int64_t value_at(std::span<const uint8_t> image, size_t index) {
  // Index 21, for example, needs an image of at least 88 bytes.
  if (image.size() < (index + 1) * 4) return -1;
  return int32_t(load_le32(image.data() + index * 4));
}
template <typename T>
void take(std::span<const uint8_t> image, size_t index, int64_t lo, int64_t hi, T& out) {
  int64_t v = value_at(image, index);
  // The -1 of a missing value lies below the `lo` of 0 that the calls here pass, so `out` keeps
  // its default.
  if (v >= lo && v <= hi) out = T(v);
}
}  // namespace

EngineSettings parse_engine_settings(std::span<const uint8_t> image) {
  EngineSettings s;
  take(image, 0, 0, 1, s.media_backend);
  take(image, 2, 0, 1, s.mmx);
  take(image, 3, 0, 1, s.sse);
  // Only a stored 0 turns this on; a missing value is -1 and leaves it off.
  if (value_at(image, 4) == 0) s.single_pixel_thread = true;
  take(image, 7, 0, 3, s.scale_mode);
  take(image, 8, 0, 3, s.drawing_method);
  take(image, 9, 0, 1, s.window_procedure_option);
  take(image, 10, 0, 1, s.script_option);
  take(image, 12, 0, 1, s.no_hardware_vertex_processing);
  take(image, 13, 0, 1, s.textures_16bit);
  take(image, 14, 0, 1, s.renderer_option);
  take(image, 22, 0, 1, s.disable_desktop_composition);
  return s;
}

int parse_save_location(std::span<const uint8_t> image) {
  int64_t v = value_at(image, 21);
  return v >= 0 && v <= 3 ? int(v) : 0;
}

std::string SaveFolderPlace::path() const {
  std::string out = root;
  for (const std::string& part : parts) {
    // A root of "/g" or "/g/" with the part "save" gives "/g/save/" both times.
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

SaveFolderPlace save_folder_place(int location, const std::string& game_dir,
                                  const std::string& data_dir, const std::string& documents_dir,
                                  const std::string& maker_word, const std::string& title_word) {
  std::vector<std::string> sub = {maker_word + "_SaveData", title_word, "save"};
  switch (location) {
    case 1:
      return {data_dir, sub, true};
    case 2:
      return {documents_dir, sub, true};
    case 3:
      sub.insert(sub.begin(), "My Games");
      return {documents_dir, sub, true};
    default:
      // make_root is left out here and so stays false.
      return {game_dir, {"save"}};
  }
}

std::string save_folder(int location, const std::string& game_dir, const std::string& data_dir,
                        const std::string& documents_dir, const std::string& maker_word,
                        const std::string& title_word) {
  return save_folder_place(location, game_dir, data_dir, documents_dir, maker_word, title_word)
      .path();
}

}  // namespace kestro

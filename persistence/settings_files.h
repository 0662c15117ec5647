#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestro {

// The engine settings file ktcfg.dat (written by the settings tool): 32 int32 values; a value
// outside its listed codes leaves that setting at its default.
struct EngineSettings {
  uint8_t media_backend = 1;  // 1 filter graph, 0 device strings
  uint8_t mmx = 1;
  uint8_t sse = 1;  // also enables the image-cache preload queue
  bool single_pixel_thread = false;
  uint8_t scale_mode = 0;      // as stored: 0 fit, 1 fill, 2 stretch, 3 none
  uint8_t drawing_method = 0;  // 0..3: filter 3..0; smoothing off for 3
  uint8_t window_procedure_option = 0;
  uint8_t script_option = 0;  // read by scripts as a system value
  uint8_t no_hardware_vertex_processing = 0;
  uint8_t textures_16bit = 0;
  uint8_t renderer_option = 1;
  uint8_t disable_desktop_composition = 0;
  bool smoothing() const { return drawing_method != 3; }
};

EngineSettings parse_engine_settings(std::span<const uint8_t> image);

// ktsfs.dat: only the save location (index 21, 0..3) is used.
int parse_save_location(std::span<const uint8_t> image);

// Where save files go: a folder that must exist (`root`) and the folders below it that a save
// makes when they are missing. Location 0 is "save/" in the game folder, 1 the user's data
// folder, 2 and 3 the documents folder, each followed by the save sub-path.
struct SaveFolderPlace {
  std::string root;
  std::vector<std::string> parts;
  // The user's folders (locations 1..3) are made too when they are missing; the game folder
  // (location 0) must exist.
  bool make_root = false;
  // The folder as one path with a trailing '/'.
  std::string path() const;
};
SaveFolderPlace save_folder_place(int location, const std::string& game_dir,
                                  const std::string& data_dir, const std::string& documents_dir,
                                  const std::string& maker_word, const std::string& title_word);

// The same as one path. The maker and title words come from the game's settings.
std::string save_folder(int location, const std::string& game_dir, const std::string& data_dir,
                        const std::string& documents_dir, const std::string& maker_word,
                        const std::string& title_word);

}  // namespace kestro

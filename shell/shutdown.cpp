#include <cstdio>
#include <filesystem>

#include "codecs/png_writer.h"
#include "shell/engine.h"

namespace kestro {

void Engine::shutdown() {
  // 1.-2. Stop flag, then the worker threads (the game thread first: it may still run a frame,
  // then the sound thread: it unloads every voice and closes the device).
  state.stop.store(1);
  if (game_thread_.joinable()) game_thread_.join();
  movie.close();
  // The media-player movie is released here rather than at step 4: its sound voice lives in
  // the mixer that the sound thread's end closes.
  media_movie.release();
  sound.shutdown();
  pixel_workers.stop();
  files.stop_preload_thread();
  files.stop_file_thread();
  images.stop();
  // 3.-4. Menus (open popups close, the three tables go), then the windows; renderer, display
  // mode, cursor and companions are not built yet.
  if (!options_.screenshot.empty() && started_) write_screenshot();
  close_menus();
  for (auto& table : menus.tables.tables) table.clear();
  // The tray icon goes with window 0 (its destruction always ends the run).
  menus.tray.shown = false;
  if (tray_icon_) tray_icon_->remove();
  tray_icon_.reset();
  for (int n = 1; n < 4; ++n)
    if (windows.existence[size_t(n)] == 1) close_window(n);
  if (main_window_created_) {
    if (windows.presentation.full_screen) set_full_screen(false);
    platform_->destroy_window(0);
    main_window_created_ = false;
  }
  // 5. Locks go last.
  instance_lock_.reset();
  startup_lock_.reset();
}

void Engine::write_screenshot() {
  std::vector<uint8_t> shown;
  int width = 0, height = 0;
  const bool read_back = platform_->read_presented(0, shown, width, height);
  if (!read_back) {
    if (frame_buffer.empty()) return;
    width = frame_width;
    height = frame_height;
  }
  const uint8_t* pixels = read_back ? shown.data() : frame_buffer.data();
  // The picture of the window is the game's: the menu bar's strip above it is left out.
  const auto& pr = windows.presentation;
  if (read_back && pr.menu_strip > 0 && !pr.full_screen && pr.client_height > 0) {
    const int strip = int(int64_t(pr.menu_strip) * height / (pr.client_height + pr.menu_strip));
    if (strip < height) {
      pixels += size_t(strip) * size_t(width) * 4;
      height -= strip;
    }
  }
  std::string error;
  if (write_png_file(options_.screenshot, pixels, width, height, width * 4, false, &error))
    std::fprintf(stderr, "kestro: wrote the picture of window 0 to %s\n",
                 options_.screenshot.c_str());
  else
    std::fprintf(stderr, "kestro: %s\n", error.c_str());
}

}  // namespace kestro

namespace kestro {

void Engine::write_capture() {
  if (frame_buffer.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(options_.capture_dir, ec);
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06llu.png",
                static_cast<unsigned long long>(state.frame_counter));
  const std::string path = options_.capture_dir + name;
  std::string error;
  if (!write_png_file(path, frame_buffer.data(), frame_width, frame_height, frame_width * 4, false,
                      &error))
    std::fprintf(stderr, "kestro: %s\n", error.c_str());
}

}  // namespace kestro

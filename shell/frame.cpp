#include <algorithm>
#include <cstring>

#include "shell/engine.h"

namespace kestro {

int Engine::frame() {
  ++state.frame_counter;
  if (state.modal_box.load()) return 0;
  if (state.stop.load()) return 1;

  frame_advance_movie();
  frame_window_housekeeping();
  frame_media_movie();
  layout_menu_bar();
  drag_move_window();
  if (step_popup_menu() && popup_.is_open()) {
    // An open menu holds the scripts until it closes; the windows keep their pictures, and the
    // desktop still hears the tray icon answer.
    present_menu_bar();
    update_tray_icon();
    pacer.pace(*platform_, nullptr);
    if (options_.max_frames > 0 && state.frame_counter >= uint64_t(options_.max_frames))
      state.stop.store(1);
    return state.stop.load() ? 1 : 0;
  }

  do {
    state.rerun_request = 0;
    ++state.pass_counter;
    if (frame_scheduler_pass()) state.stop.store(1);
    if (state.stop.load()) return 1;
  } while (state.rerun_request);

  frame_update_layers();

  const bool draw = !state.previous_skip && !movie_holds_presentation();
  if (draw && !frame_compose()) return 1;
  if (options_.capture_every > 0 && state.frame_counter % uint64_t(options_.capture_every) == 0)
    write_capture();

  if (state.first_frame) {
    state.first_frame = 0;
    if (config.show_window && main_window_created_) platform_->show_window(0, true);
  }

  const bool threaded = state.thread_mode == 1;
  if (threaded) state.in_pacing_wait.store(true);
  const bool skip = pacer.pace(*platform_, threaded ? &state.in_window_procedure : nullptr);
  if (threaded) state.in_pacing_wait.store(false);

  if (draw) frame_present();
  frame_popup_menu();

  state.previous_skip = skip ? 1 : 0;
  if (options_.max_frames > 0 && state.frame_counter >= uint64_t(options_.max_frames))
    state.stop.store(1);
  return state.stop.load() ? 1 : 0;
}

void Engine::frame_advance_movie() {
  movie.step(platform_->now_ms());
}

// The media-player movie runs beside the frame like the system player's window did: its end
// notice arrives before the scripts' passes, so they see the playing flag cleared in that frame.
// A change of the client area (resize, maximise, full screen) shows here as a new rectangle.
void Engine::frame_media_movie() {
  media_movie.reposition();
  media_movie.frame_step();
}

bool Engine::movie_holds_presentation() const {
  return !state.always_draw && media_movie.holds_presentation();
}
int Engine::frame_scheduler_pass() {
  tasks.release_ended();  // no task runs between passes
  return tasks.run_tasks(tasks.root());
}
void Engine::frame_update_layers() {
  layers.update_tree();
}

bool Engine::frame_compose() {
  graphics::LayerNode* w0 = layers.window_sets[0];
  if (!w0 || !w0->record) return true;
  layers.frame_counter = state.frame_counter;
  if (layers.composite(w0, 0, !layers.flat_composite, 0, nullptr, 0, 0) != 0) return false;
  // The window shows the working frame: copy what changed of W0's canvas into it.
  graphics::LayerRecord& r = *w0->record;
  const graphics::PixelBuffer& canvas = r.source;
  graphics::Rect p =
      graphics::intersect(r.presentation_rect, {0, 0, std::min(canvas.width(), frame_width) - 1,
                                                std::min(canvas.height(), frame_height) - 1});
  if (canvas && !p.empty() && !frame_buffer.empty()) {
    for (int64_t y = p.y0; y <= p.y1; ++y)
      std::memcpy(frame_buffer.data() + size_t(y) * frame_width * 4 + size_t(p.x0) * 4,
                  canvas.row(int(y)) + p.x0 * 4, size_t(p.x1 - p.x0 + 1) * 4);
  }
  compose_script_windows();
  layers.end_frame();
  return true;
}

void Engine::frame_present() {
  present_main_window();
}

void Engine::frame_popup_menu() {
  // A popup asked for in this frame opens at once, so it shows within the frame of the request.
  if (menus.popup_request != 0) step_popup_menu();
  present_menu_bar();
  update_tray_icon();
}

}  // namespace kestro

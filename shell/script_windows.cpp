// Windows 1..3: made by the window command, they show their layer sets composited like window
// 0's, without scaling (the window system stretches the picture to the window). Window 0 can be
// dragged by a layer.
#include <cstring>

#include "graphics/layer_path.h"
#include "shell/engine.h"

namespace kestro {

void Engine::on_window_created(int index) {
  // A window made while window 0 is full screen is not one whose place was taken on entry.
  windows.presentation.full_screen_placements[size_t(index)] = {};
  // A new window shows its picture from the next frame on; its layer set (if any) is drawn whole.
  if (graphics::LayerNode* set = layers.window_sets[size_t(index)]) layers.mark_whole(set);
}

void Engine::compose_script_windows() {
  for (int n = 1; n < 4; ++n) {
    graphics::LayerNode* set = layers.window_sets[size_t(n)];
    if (windows.existence[size_t(n)] != 1 || !set || !set->record) continue;
    if (layers.composite(set, n, !layers.flat_composite, 0, nullptr, 0, 0) != 0) continue;
    const graphics::PixelBuffer& canvas = set->record->source;
    if (!canvas) continue;
    platform_->present(n, reinterpret_cast<const uint32_t*>(canvas.data()), canvas.width(),
                       canvas.height(), int(canvas.pitch()));
  }
}

void Engine::drag_move_window() {
  // The drag-move switch: a left press on the drag layer moves window 0 with the mouse until the
  // button is let go.
  const bool down = (input.keys[1].raw & 0x80) != 0;
  const bool pressed = down && !drag_button_was_down_;
  drag_button_was_down_ = down;
  if (!windows.drag_move_on || !main_window_created_) {
    drag_active_ = false;
    return;
  }
  if (!down) {
    drag_active_ = false;
    return;
  }
  const int cx = input.cursor_screen_x(), cy = input.cursor_screen_y();
  if (pressed) {
    const graphics::LayerNode* node = layers.find_node(layers.root(), windows.drag_layer, 0);
    if (!node || !node->record) return;
    const graphics::LayerRecord& r = *node->record;
    const WindowRecord& w0 = windows.records[0];
    if (w0.mouse_x < r.x || w0.mouse_y < r.y || w0.mouse_x >= r.x + r.width ||
        w0.mouse_y >= r.y + r.height)
      return;
    drag_active_ = true;
    drag_x_ = cx;
    drag_y_ = cy;
    windows.events.drag_move = 1;
    return;
  }
  if (!drag_active_ || (cx == drag_x_ && cy == drag_y_)) return;
  platform::WindowPlacement place;
  if (!platform_->window_placement(0, place)) return;
  platform_->set_window_position(0, place.x + cx - drag_x_, place.y + cy - drag_y_);
  drag_x_ = cx;
  drag_y_ = cy;
}

}  // namespace kestro

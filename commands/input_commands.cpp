// Input switches (49) and the mouse cursor (69), with the cursor made from a layer's pixels.
#include "commands/input_commands.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "base/format.h"
#include "base/sjis.h"
#include "commands/command_context.h"
#include "graphics/layer_path.h"
#include "graphics/layer_tree.h"
#include "presentation/input.h"
#include "presentation/message_box.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"

namespace kestro {

namespace {

int input_switches_handler(InputCommandContext& c) {
  namespace p = parameter::input_switches;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::input_switches) != 0) return -1;
  c.input.command_input_switches(d.number(p::keyboard), d.number(p::joystick), d.number(p::mouse));
  return 0;
}

// The mouse cursor made from a layer's pixels. The path is resolved from "W0"; a path that
// names no layer leaves the cursor as it is. Returns 0, or -1 when the path itself is faulty
// (after its error report).
int set_layer_cursor(InputCommandContext& c, std::string_view name, int hot_x, int hot_y) {
  std::string path;
  if (graphics::normalize_layer_path(path, name, "W0", false, &c.errors) < 0) return -1;
  const graphics::LayerNode* node = c.layers.find_node(c.layers.root(), path, 0);
  if (!node || !node->record) return 0;
  const graphics::LayerRecord& layer = *node->record;
  const graphics::PixelBuffer& pixels = layer.source;
  const int w = layer.width, h = layer.height;
  if (!pixels || pixels.width() != w || pixels.height() != h) {
    show_message_box(
        c.platform, "",
        format_message(utf8_to_sjis("CURSOR ERR.\r\nレイヤサイズが %dx%d ではありません。"),
                       {w, h}));
    return 0;
  }
  // The copy keeps its size between cursors of one size; alpha goes with the pixels.
  auto& copy = c.input.layer_cursor_pixels;
  const size_t bytes = size_t(w) * size_t(h) * 4 + 1024;
  try {
    if (copy.size() != bytes) copy.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    std::vector<uint8_t>().swap(copy);
    show_message_box(c.platform, "", "CURSOR CreateDIBSection " + utf8_to_sjis("エラー"));
    return 0;
  }
  for (int y = 0; y < h; ++y)
    std::memcpy(copy.data() + size_t(y) * size_t(w) * 4, pixels.row(y), size_t(w) * 4);
  // A hot spot outside the picture would make no cursor at all: it is kept on the picture.
  hot_x = std::clamp(hot_x, 0, w - 1);
  hot_y = std::clamp(hot_y, 0, h - 1);
  if (!c.platform.set_cursor_image(copy.data(), w, h, hot_x, hot_y))
    show_message_box(c.platform, "", "CURSOR CreateIconIndirect " + utf8_to_sjis("エラー"));
  return 0;
}

int mouse_cursor_handler(InputCommandContext& c) {
  namespace p = parameter::mouse_cursor;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::mouse_cursor) != 0) return -1;
  Input::CursorParameters cursor;
  cursor.mode = d.number(p::mode);
  cursor.idle_time = d.number(p::idle);
  cursor.wake_move = d.number(p::wake_move);
  cursor.wake_click = d.number(p::wake_click);
  cursor.wake_wheel = d.number(p::wake_wheel);
  cursor.x = d.number(p::x);
  cursor.y = d.number(p::y);
  cursor.shape = d.number(p::shape);
  c.input.command_mouse_cursor(c.platform, c.windows, cursor, c.platform.now_ms());
  if (const auto layer = d.text(p::layer)) {
    auto hot = [&](int k) {
      return int(std::clamp<int64_t>(d.number_or(k, 0), INT32_MIN, INT32_MAX));
    };
    return set_layer_cursor(c, *layer, hot(p::hot_x), hot(p::hot_y));
  }
  return 0;
}

constexpr auto kInput = &EngineCommandContext::input;

}  // namespace

void bind_input_commands(CommandTable& table) {
  auto& h = table.handlers;
  h[command::input_switches] = &bound<kInput, input_switches_handler>;
  h[command::mouse_cursor] = &bound<kInput, mouse_cursor_handler>;
}

}  // namespace kestro

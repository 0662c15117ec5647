#include "presentation/layer_cursor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/format.h"
#include "base/sjis.h"
#include "graphics/layer_path.h"
#include "shell/engine.h"

namespace kestro {

int set_layer_cursor(Engine& engine, std::string_view name, int hot_x, int hot_y) {
  std::string path;
  if (graphics::normalize_layer_path(path, name, "W0", false, &engine.errors) < 0) return -1;
  const graphics::LayerNode* node = engine.layers.find_node(engine.layers.root(), path, 0);
  if (!node || !node->record) return 0;
  const graphics::LayerRecord& layer = *node->record;
  const graphics::PixelBuffer& pixels = layer.source;
  const int w = layer.width, h = layer.height;
  if (!pixels || pixels.width() != w || pixels.height() != h) {
    engine.message_box(
        "", format_message(utf8_to_sjis("CURSOR ERR.\r\nレイヤサイズが %dx%d ではありません。"),
                           {w, h}));
    return 0;
  }
  // The copy keeps its size between cursors of one size; alpha goes with the pixels.
  auto& copy = engine.input.layer_cursor_pixels;
  const size_t bytes = size_t(w) * size_t(h) * 4 + 1024;
  try {
    if (copy.size() != bytes) copy.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    std::vector<uint8_t>().swap(copy);
    engine.message_box("", "CURSOR CreateDIBSection " + utf8_to_sjis("エラー"));
    return 0;
  }
  for (int y = 0; y < h; ++y)
    std::memcpy(copy.data() + size_t(y) * size_t(w) * 4, pixels.row(y), size_t(w) * 4);
  // A hot spot outside the picture would make no cursor at all: it is kept on the picture.
  hot_x = std::clamp(hot_x, 0, w - 1);
  hot_y = std::clamp(hot_y, 0, h - 1);
  if (!engine.platform().set_cursor_image(copy.data(), w, h, hot_x, hot_y))
    engine.message_box("", "CURSOR CreateIconIndirect " + utf8_to_sjis("エラー"));
  return 0;
}

}  // namespace kestro

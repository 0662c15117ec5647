// Whole frames of the layer-operation command (2) through the script machine: the input chooses
// up to three commands, each with its parameters (flags, rectangles, values, new sizes, target,
// destination and extra layer names, text), which are assembled as a script and run through the
// dispatcher and the handler on small layers (a picture with alpha, one without, a layer set).
// Whatever the frame holds, the command must end with its result or an error, never touch memory
// outside a pixel buffer, and leave every layer's sizes matching its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "graphics/layer_tree.h"
#include "tests/support/command_machine.h"

namespace {

// The parameter names of command 2 by number (8 has none).
const char* const kParameters[] = {"target",
                                   "dest",
                                   "extra2",
                                   "extra3",
                                   "target_number",
                                   "dest_number",
                                   "extra2_number",
                                   "extra3_number",
                                   nullptr,
                                   "value1",
                                   "value2",
                                   "text",
                                   "x0",
                                   "y0",
                                   "x1",
                                   "y1",
                                   "new_width",
                                   "new_height",
                                   "fx0",
                                   "fy0",
                                   "fx1",
                                   "fy1",
                                   "fine_width",
                                   "fine_height",
                                   "resize",
                                   "resize2",
                                   "resize3",
                                   "resize4",
                                   "resize5",
                                   "rotate",
                                   "rotate_smooth",
                                   "saturation",
                                   "tone",
                                   "sepia",
                                   "draw_over",
                                   "draw_over2",
                                   "crossfade",
                                   "nothing",
                                   "keep_diff",
                                   "keep_equal",
                                   "trim",
                                   "margins",
                                   "brightness",
                                   "threshold",
                                   "flip_v",
                                   "flip_h",
                                   "mosaic",
                                   "blur",
                                   "blur_h",
                                   "blur_v",
                                   "blur_box",
                                   "glow",
                                   "shadow",
                                   "shuffle",
                                   "wave_h",
                                   "wave_v",
                                   "wave",
                                   "negative",
                                   "fill",
                                   "set_alpha",
                                   "fill_alpha",
                                   "alpha_fade",
                                   "swirl",
                                   "text_slot",
                                   "draw_text",
                                   "copy_props",
                                   "copy",
                                   "swap",
                                   "swap_all",
                                   "d3d_upload",
                                   "d3d_snapshot"};
constexpr int kParameterCount = int(sizeof kParameters / sizeof kParameters[0]);
constexpr int kFirstFlag = 24;

// Values that sit on the limits of the checks; a byte chooses one or reads a raw 16-bit value.
// (New sizes stay far below 8192 x 8192 unless the input asks twice for the largest kept here.)
const int64_t kValues[] = {0,          1,    2,    3,    4,        5,          7,
                           15,         16,   99,   100,  101,      128,        180,
                           255,        256,  257,  270,  360,      -1,         -2,
                           -100,       -359, 4096, 8193, 0xffffff, 0x7fffffff, -0x7fffffff - 1,
                           0x80ff00ff, 12345};
constexpr size_t kValueCount = sizeof kValues / sizeof kValues[0];

const char* const kLayers[] = {"t", "d", "e", "set", "fresh", "set/child"};

struct Reader {
  const uint8_t* data;
  size_t size;
  uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  int64_t value() {
    const uint8_t b = byte();
    if (b < 200) return kValues[b % kValueCount];
    return int16_t(uint16_t(byte() | byte() << 8));
  }
};

std::string command(Reader& in) {
  // A flag first (so most commands do something), then up to seven more parameters; a later
  // value of the same parameter replaces the earlier one.
  std::map<int, std::string> given = {{0, "\"t\""}};
  const int flag = kFirstFlag + in.byte() % (kParameterCount - kFirstFlag);
  given[flag] = std::to_string(1 + in.byte() % 2);
  const int more = in.byte() % 8;
  for (int i = 0; i < more && in.size > 0; ++i) {
    const int k = in.byte() % kParameterCount;
    if (!kParameters[k]) continue;
    if (k <= 3)
      given[k] =
          std::string("\"") + kLayers[in.byte() % (sizeof kLayers / sizeof kLayers[0])] + "\"";
    else if (k == 11)
      given[k] = in.byte() % 2 ? "\"ab\"" : "\"\"";
    else
      given[k] = std::to_string(in.value());
  }
  std::string line = "  layer_op";
  for (const auto& [k, v] : given) line += std::string(" ") + kParameters[k] + "=" + v;
  return line + "\n";
}

void add_layer(kestro::graphics::LayerTree& tree, const char* path, int w, int h, uint8_t alpha) {
  kestro::graphics::LayerNode* n = tree.create_node(tree.root(), path, 0, 1);
  if (!n || !tree.create_record(n) || tree.allocate_layer_pixels(n, w, h) != 0) std::abort();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = n->record->source.row(y) + x * 4;
      p[0] = uint8_t(x * 40);
      p[1] = uint8_t(y * 50);
      p[2] = uint8_t((x + y) * 30);
      p[3] = alpha ? uint8_t(x * 60) : 255;
    }
  n->record->has_alpha = alpha;
}

// Every layer's sizes fit its buffer, so the next draw reads inside it.
void check(const kestro::graphics::LayerNode* node) {
  for (; node; node = node->after()) {
    if (const kestro::graphics::LayerRecord* r = node->record) {
      const kestro::graphics::PixelBuffer& b = r->source;
      if (b && (r->base_width > b.width() || r->base_height > b.height())) std::abort();
    }
    check(node->first());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  std::string body;
  for (int i = 0; i < 3 && in.size > 0; ++i) body += command(in);
  std::unique_ptr<kestro::test::CommandMachine> machine;
  try {
    machine = std::make_unique<kestro::test::CommandMachine>(
        std::map<std::string, std::string>{{"main.kts", "global int a = 0\n*SYSTEM_START\n" + body +
                                                            "  a = 1\n  wait frames=1000\n"}});
  } catch (const std::runtime_error&) {
    return 0;  // a number the assembler refuses (the frames come from the assembled script)
  }
  kestro::test::CommandMachine& m = *machine;
  m.layers.message_box = [](const std::string&) {};
  m.layers.notice = [](const std::string&) {};
  if (m.layers.create_root_trees(64, 48) != 0) std::abort();
  add_layer(m.layers, "W0/t", 7, 5, 1);
  add_layer(m.layers, "W0/d", 4, 6, 0);
  add_layer(m.layers, "W0/e", 3, 3, 1);
  if (!m.layers.create_layer_set("W0/set", 5, 4, 2)) std::abort();
  add_layer(m.layers, "W0/set/child", 2, 2, 1);
  m.frame();
  check(m.layers.root());
  return 0;
}

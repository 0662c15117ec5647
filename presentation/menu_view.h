#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/control_canvas.h"
#include "presentation/menu_build.h"

namespace kestro {

namespace graphics {
class TextRenderer;
}
namespace platform {
struct InputSnapshot;
}

// Draws built menus as the engine draws everything else: into pixels, with the text renderer.
// The renderer is the menus' own (slot 0 holds the menu font), so scripts' text slots are never
// touched.
class MenuPainter {
 public:
  static constexpr int kItemHeight = 20;
  static constexpr int kSeparatorHeight = 7;
  static constexpr int kTextSize = ControlCanvas::kTextSize;

  explicit MenuPainter(graphics::TextRenderer& text);

  // The caption as shown ("&&" gives "&", a single "&" marks the next character) and its
  // mnemonic (upper case ASCII, 0 for none).
  static std::string caption(std::string_view text);
  static void caption_into(std::string_view text, std::string& out);  // reuses out's room
  static char mnemonic(std::string_view text);
  int text_width(std::string_view sjis);

  // A popup level: its size and each item's top.
  struct Layout {
    int width = 0, height = 0;
    std::vector<int> tops;
  };
  Layout layout(const std::vector<MenuItem>& items);
  void paint_popup(const std::vector<MenuItem>& items, const Layout& layout, int selected,
                   std::vector<uint32_t>& out);

  // The menu bar: each top item's left edge and width in a strip `width` pixels wide.
  std::vector<int> bar_lefts(const std::vector<MenuItem>& items);
  void paint_bar(const std::vector<MenuItem>& items, int width, int height, int selected,
                 std::vector<uint32_t>& out);

 private:
  // The bar's captions and left edges, kept between paints so that a repaint allocates nothing.
  void lay_out_bar(const std::vector<MenuItem>& items);

  ControlCanvas canvas_;
  std::vector<std::string> bar_captions_;
  std::vector<int> bar_lefts_;
};

// An open popup menu: the stack of open levels, driven by one input sample per frame (keyboard:
// arrows, Return, Escape, mnemonics; mouse: hover and click). It keeps its own copy of the built
// table, so menu nodes deleted while it is open change nothing in it.
class PopupMenu {
 public:
  struct Level {
    int menu = 0;
    int selected = -1;
    int x = 0, y = 0;  // screen position of the level's top-left corner
    MenuPainter::Layout layout;
  };
  enum class Result { open, chosen, dismissed };

  // Opens entry `menu` of `table` at the screen position; false when it has nothing to show.
  bool open(const MenuTable& table, int menu, int x, int y, MenuPainter& painter,
            const platform::InputSnapshot& now);
  bool is_open() const { return !levels_.empty(); }
  void close() { levels_.clear(); }
  // One step with the current input; `changed` tells which levels must be drawn again.
  Result step(const platform::InputSnapshot& now, MenuPainter& painter);
  uint32_t chosen_id() const { return chosen_; }
  const std::vector<Level>& levels() const { return levels_; }
  const MenuTable& table() const { return table_; }
  bool changed = false;  // the levels or a selection changed since the last step
  // The bar that opened this popup, for the left and right keys (-1: none).
  int bar_item = -1;
  int bar_move = 0;  // set by a step: -1 or 1 when the keys ask for the bar's neighbour

 private:
  const std::vector<MenuItem>& items(const Level& level) const {
    return table_.menus[size_t(level.menu)];
  }
  void open_submenu(MenuPainter& painter);
  int item_at(const Level& level, int x, int y) const;
  Result choose(MenuPainter& painter);
  void move_selection(int direction);

  MenuTable table_;
  std::vector<Level> levels_;
  std::vector<uint8_t> previous_keys_;
  int last_x_ = 0, last_y_ = 0;
  uint32_t chosen_ = 0;
};

// Virtual-key codes the menus answer to.
namespace menu_keys {
inline constexpr int kLeftButton = 0x01, kRightButton = 0x02, kReturn = 0x0D, kEscape = 0x1B,
                     kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;
}

}  // namespace kestro

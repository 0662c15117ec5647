/*
 * Draws built menus into pixel buffers and runs an open popup from input samples. The painter
 * measures the items first, and the popup keeps that layout per level, so drawing and hit testing
 * use the same item positions. A popup starts with open(), which copies the table and records the
 * current input; each step() then compares the new sample with the previous one, handles the mouse
 * before the keyboard, and reports whether the menu is still open, was dismissed or had an item
 * chosen.
 */
#include "presentation/menu_view.h"

#include <algorithm>
#include <cstring>

#include "base/sjis.h"
#include "graphics/text_renderer.h"
#include "platform/platform.h"

namespace kestro {

namespace {
constexpr uint32_t kBackground = 0xFFF0F0F0u, kHighlight = 0xFF3264C8u, kShade = 0xFFA0A0A0u;
constexpr uint32_t kText = 0x000000, kGreyText = 0x8C8C8C, kHighlightText = 0xFFFFFF;
constexpr int kLeftMargin = 22, kRightMargin = 26, kBarPadding = 8;

// The high bit of a key's byte means that the key is held down.
bool down(const platform::InputSnapshot& s, int vk) {
  return (s.keys[size_t(vk)] & 0x80) != 0;
}
}  // namespace

MenuPainter::MenuPainter(graphics::TextRenderer& text) : canvas_(text) {}

std::string MenuPainter::caption(std::string_view text) {
  std::string out;
  caption_into(text, out);
  return out;
}

void MenuPainter::caption_into(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    // A two-byte character is copied whole, so its second byte is never tested as an "&". A single
    // "&" is dropped, and "&&" leaves one.
    if (is_sjis_lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
      out += text.substr(i, 2);
      ++i;
    } else if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      }
    } else {
      out += text[i];
    }
  }
}

char MenuPainter::mnemonic(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (is_sjis_lead(static_cast<unsigned char>(text[i]))) {
      ++i;
    } else if (text[i] == '&') {
      const char c = text[i + 1];
      // An escaped "&&" is skipped as a pair, so "A&&B&c" gives 'C' and not 'B'.
      if (c == '&') {
        ++i;
        continue;
      }
      return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
  }
  return 0;
}

int MenuPainter::text_width(std::string_view sjis) {
  return canvas_.text_width(sjis);
}

MenuPainter::Layout MenuPainter::layout(const std::vector<MenuItem>& items) {
  Layout l;
  // The caption column is at least 40 pixels, which makes the narrowest popup 22 + 40 + 26 = 88
  // wide. An item, a separator and an item get tops 2, 22 and 29, and the height is 49 + 2 = 51.
  int widest = 40;
  int y = 2;
  for (const MenuItem& item : items) {
    l.tops.push_back(y);
    y += item.separator ? kSeparatorHeight : kItemHeight;
    if (!item.separator) widest = std::max(widest, text_width(caption(item.text)));
  }
  l.width = kLeftMargin + widest + kRightMargin;
  l.height = y + 2;
  return l;
}

void MenuPainter::paint_popup(const std::vector<MenuItem>& items, const Layout& l, int selected,
                              std::vector<uint32_t>& out) {
  if (!canvas_.begin(out, l.width, l.height, kShade)) return;
  // The fill is inset by one pixel, which leaves the shade colour as a border.
  canvas_.fill(1, 1, l.width - 1, l.height - 1, kBackground);
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    const int top = l.tops[i];
    if (item.separator) {
      canvas_.fill(4, top + kSeparatorHeight / 2, l.width - 4, top + kSeparatorHeight / 2 + 1,
                   kShade);
      continue;
    }
    const bool lit = int(i) == selected;
    if (lit) canvas_.fill(2, top, l.width - 2, top + kItemHeight, kHighlight);
    // Grey wins over the highlight colour: a greyed item can be selected and gets the lit
    // background, but its text stays grey.
    const uint32_t colour = item.greyed ? kGreyText : lit ? kHighlightText : kText;
    const int ty = top + (kItemHeight - kTextSize) / 2;
    const uint32_t back = lit ? kHighlight : kBackground;
    if (item.checked) canvas_.text_on("v", 7, ty, colour, back);
    canvas_.text_on(caption(item.text), kLeftMargin, ty, colour, back);
    if (item.submenu >= 0) canvas_.text_on(">", l.width - 14, ty, colour, back);
  }
}

void MenuPainter::lay_out_bar(const std::vector<MenuItem>& items) {
  bar_captions_.resize(items.size());
  bar_lefts_.clear();
  int x = 2;
  for (size_t i = 0; i < items.size(); ++i) {
    bar_lefts_.push_back(x);
    caption_into(items[i].text, bar_captions_[i]);
    x += items[i].separator ? kSeparatorHeight : text_width(bar_captions_[i]) + 2 * kBarPadding;
  }
  // One more edge than there are items is stored, so that item i always ends at entry i + 1. A
  // first caption 30 pixels wide starts at 2, and the next edge is 2 + 30 + 16 = 48.
  bar_lefts_.push_back(x);
}

std::vector<int> MenuPainter::bar_lefts(const std::vector<MenuItem>& items) {
  lay_out_bar(items);
  return bar_lefts_;
}

void MenuPainter::paint_bar(const std::vector<MenuItem>& items, int width, int height, int selected,
                            std::vector<uint32_t>& out) {
  if (!canvas_.begin(out, width, height, kBackground)) return;
  canvas_.fill(0, height - 1, width, height, kShade);
  // The captions and edges must be laid out again before the loop, which reads both by item index.
  lay_out_bar(items);
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    if (item.separator) continue;
    const bool lit = int(i) == selected;
    if (lit) canvas_.fill(bar_lefts_[i], 1, bar_lefts_[i + 1], height - 1, kHighlight);
    const uint32_t colour = item.greyed ? kGreyText : lit ? kHighlightText : kText;
    canvas_.text_on(bar_captions_[i], bar_lefts_[i] + kBarPadding, (height - kTextSize) / 2, colour,
                    lit ? kHighlight : kBackground);
  }
}

// --- the open popup ----------------------------------------------------------------------------

bool PopupMenu::open(const MenuTable& table, int menu, int x, int y, MenuPainter& painter,
                     const platform::InputSnapshot& now) {
  levels_.clear();
  if (menu < 0 || size_t(menu) >= table.menus.size() || table.menus[size_t(menu)].empty())
    return false;
  // The copy must be made before the layout, because items() reads the popup's own table.
  table_ = table;
  Level level;
  level.menu = menu;
  level.x = x;
  level.y = y;
  level.layout = painter.layout(items(level));
  levels_.push_back(std::move(level));
  // Keys and buttons already down (the click that asked for the menu) are not presses.
  previous_keys_.assign(now.keys.begin(), now.keys.end());
  last_x_ = now.cursor_x;
  last_y_ = now.cursor_y;
  chosen_ = 0;
  changed = true;
  return true;
}

// Returns -1 in the two-pixel margins above and below the items. A separator does count as a hit,
// so callers must test for it.
int PopupMenu::item_at(const Level& level, int x, int y) const {
  const auto& list = items(level);
  if (x < level.x || x >= level.x + level.layout.width) return -1;
  for (size_t i = 0; i < list.size(); ++i) {
    const int top = level.y + level.layout.tops[i];
    const int h = list[i].separator ? MenuPainter::kSeparatorHeight : MenuPainter::kItemHeight;
    if (y >= top && y < top + h) return int(i);
  }
  return -1;
}

void PopupMenu::open_submenu(MenuPainter& painter) {
  Level& parent = levels_.back();
  if (parent.selected < 0) return;
  const MenuItem& item = items(parent)[size_t(parent.selected)];
  if (item.submenu < 0 || item.greyed || size_t(item.submenu) >= table_.menus.size()) return;
  if (levels_.size() >= 8) return;  // one popup surface per level
  Level level;
  level.menu = item.submenu;
  // The submenu overlaps its parent by two pixels. Moving it up by two cancels the top margin of
  // its layout, so its first item lines up with the item that opened it.
  level.x = parent.x + parent.layout.width - 2;
  level.y = parent.y + parent.layout.tops[size_t(parent.selected)] - 2;
  level.layout = painter.layout(items(level));
  if (items(level).empty()) return;
  // This may move the stored levels, so the reference to the parent must not be used afterwards.
  levels_.push_back(std::move(level));
  changed = true;
}

PopupMenu::Result PopupMenu::choose(MenuPainter& painter) {
  const Level& level = levels_.back();
  if (level.selected < 0) return Result::open;
  const MenuItem& item = items(level)[size_t(level.selected)];
  if (item.separator || item.greyed) return Result::open;
  if (item.submenu >= 0) {
    open_submenu(painter);
    // The new level opens with its first entry that is not a separator selected, ready for the
    // keyboard.
    if (levels_.size() > 1) move_selection(1);
    return Result::open;
  }
  // The id is saved before the levels are cleared; chosen_id() still returns it once the popup is
  // closed.
  chosen_ = item.id;
  levels_.clear();
  return Result::chosen;
}

void PopupMenu::move_selection(int direction) {
  Level& level = levels_.back();
  const auto& list = items(level);
  const int n = int(list.size());
  int i = level.selected;
  for (int tries = 0; tries < n; ++tries) {
    // Adding n keeps the remainder from going negative: with three items, up from 0 gives 2 and
    // down from 2 gives 0. With no selection, down starts at the first item and up at the last.
    // After n tries a list of separators alone is left unchanged.
    i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
    if (!list[size_t(i)].separator) {
      level.selected = i;
      changed = true;
      return;
    }
  }
}

PopupMenu::Result PopupMenu::step(const platform::InputSnapshot& now, MenuPainter& painter) {
  bar_move = 0;
  if (levels_.empty()) return Result::dismissed;
  auto pressed = [&](int vk) {
    // A press is a key that is down now and was up in the previous sample, so holding a key does
    // not repeat it.
    return down(now, vk) &&
           !(previous_keys_.size() > size_t(vk) && previous_keys_[size_t(vk)] & 0x80);
  };
  Result result = Result::open;

  // The mouse: the deepest level under the cursor follows it; a press on an item chooses it, a
  // press outside every level closes the menu.
  int hit_level = -1, hit_item = -1;
  // Submenus overlap their parents, so the search runs from the deepest level and stops at the
  // first hit.
  for (int l = int(levels_.size()) - 1; l >= 0 && hit_level < 0; --l) {
    const Level& level = levels_[size_t(l)];
    if (now.cursor_x >= level.x && now.cursor_x < level.x + level.layout.width &&
        now.cursor_y >= level.y && now.cursor_y < level.y + level.layout.height) {
      hit_level = l;
      hit_item = item_at(level, now.cursor_x, now.cursor_y);
    }
  }
  const bool click = pressed(menu_keys::kLeftButton) || pressed(menu_keys::kRightButton);
  const bool moved = now.cursor_x != last_x_ || now.cursor_y != last_y_;
  last_x_ = now.cursor_x;
  last_y_ = now.cursor_y;
  // A resting mouse is ignored; otherwise it would take the selection back from the arrow keys on
  // each step.
  if (hit_level >= 0 && (moved || click)) {
    // Levels deeper than the one under the cursor close unless they belong to its selection.
    Level& level = levels_[size_t(hit_level)];
    if (hit_item >= 0 && hit_item != level.selected) {
      levels_.resize(size_t(hit_level) + 1);
      if (!items(level)[size_t(hit_item)].separator) level.selected = hit_item;
      changed = true;
      // Hovering opens the submenu but selects nothing in it. The call can move the levels, so the
      // click branch below works from hit_level instead of the reference.
      if (level.selected >= 0 && items(level)[size_t(level.selected)].submenu >= 0)
        open_submenu(painter);
    }
    if (click && hit_item >= 0) {
      // A click also closes a submenu that the hover has just opened; choose() opens it again with
      // an entry selected.
      levels_.resize(size_t(hit_level) + 1);
      result = choose(painter);
    }
  } else if (click) {
    levels_.clear();
    result = Result::dismissed;
  }

  // The keyboard.
  if (result == Result::open && !levels_.empty()) {
    if (pressed(menu_keys::kDown)) move_selection(1);
    if (pressed(menu_keys::kUp)) move_selection(-1);
    if (pressed(menu_keys::kRight)) {
      const Level& level = levels_.back();
      if (level.selected >= 0 && items(level)[size_t(level.selected)].submenu >= 0) {
        open_submenu(painter);
        move_selection(1);
      } else if (bar_item >= 0) {
        bar_move = 1;
      }
    }
    if (pressed(menu_keys::kLeft)) {
      if (levels_.size() > 1) {
        levels_.pop_back();
        changed = true;
      } else if (bar_item >= 0) {
        bar_move = -1;
      }
    }
    if (pressed(menu_keys::kReturn)) result = choose(painter);
    // Return may already have chosen an item and emptied the levels, and then there is nothing
    // left to pop.
    if (result == Result::open && pressed(menu_keys::kEscape)) {
      levels_.pop_back();
      changed = true;
      if (levels_.empty()) result = Result::dismissed;
    }
    // A mnemonic: the one item with that letter chooses (or opens) at once.
    for (int vk = '0'; vk <= 'Z' && result == Result::open && !levels_.empty(); ++vk) {
      if (!pressed(vk)) continue;
      const auto& list = items(levels_.back());
      int found = -1, count = 0;
      for (size_t i = 0; i < list.size(); ++i)
        if (!list[i].separator && MenuPainter::mnemonic(list[i].text) == char(vk)) {
          if (found < 0) found = int(i);
          ++count;
        }
      if (found < 0) continue;
      levels_.back().selected = found;
      changed = true;
      // If several items share the letter, the first is only selected and Return has to confirm
      // it.
      if (count == 1) result = choose(painter);
    }
  }
  previous_keys_.assign(now.keys.begin(), now.keys.end());
  return result;
}

}  // namespace kestro

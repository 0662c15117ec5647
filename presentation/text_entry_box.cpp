/*
 * Keeps a one-line edit box over window 0 and hands its picture to the platform. The create,
 * close, set_text, set_focus and handle calls only change state and set changed_; show, called
 * afterwards, redraws the box and switches the platform's text input. Because of that, several
 * changes between two show calls cost one drawing. Calls other than create have no effect on a box
 * that doesn't exist.
 */
#include "presentation/text_entry_box.h"

#include <algorithm>

#include "platform/platform.h"
#include "presentation/control_canvas.h"

namespace kestro {

namespace {
constexpr uint32_t kWhite = 0xFFFFFFFFu, kEdge = 0xFF828282u, kCaret = 0xFF000000u;
constexpr int kInset = 3;
}  // namespace

void TextEntryBox::create(std::string_view sjis, int x, int y, int width, int height) {
  exists_ = true;
  // A new box starts without focus, even when it replaces one that had it. The next show then
  // turns the text input off if it was on.
  focused_ = false;
  field_.set_text(sjis);
  x_ = x;
  y_ = y;
  // The clamp turns negative sizes into 0, which show treats as nothing to draw, and caps each
  // side at 16384 pixels.
  width_ = std::clamp(width, 0, 1 << 14);
  height_ = std::clamp(height, 0, 1 << 14);
  scroll_x_ = 0;
  changed_ = true;
}

void TextEntryBox::close() {
  if (!exists_) return;
  exists_ = false;
  focused_ = false;
  changed_ = true;
}

void TextEntryBox::set_text(std::string_view sjis) {
  if (!exists_) return;
  field_.set_text(sjis);
  changed_ = true;
}

std::string TextEntryBox::text() const {
  if (!exists_) return {};
  return field_.text().substr(0, kReadLimit);
}

void TextEntryBox::set_focus(bool focused) {
  if (!exists_ || focused_ == focused) return;
  focused_ = focused;
  // Losing the focus drops an unfinished composition; left in place, it would make the field
  // refuse its edit keys.
  if (!focused) field_.set_composition("", 0);
  changed_ = true;
}

bool TextEntryBox::handle(const platform::Event& e, platform::Platform& clipboard, int offset_x,
                          int offset_y) {
  using T = platform::Event::Type;
  if (!exists_ || e.window != 0) return false;
  switch (e.type) {
    case T::mouse_button: {
      const int x = e.x - offset_x, y = e.y - offset_y;
      const bool inside = x >= x_ && y >= y_ && x < x_ + width_ && y < y_ + height_;
      if (e.a == 1 && inside) set_focus(true);
      // A click inside is taken whichever button was used, but only button 1 gives the focus. A
      // click outside is passed on and doesn't take the focus away.
      return inside;
    }
    case T::text_input:
      if (!focused_) return false;
      field_.insert(e.text);
      // The typed text replaces the composition it came from, so the latter is cleared and not
      // drawn a second time beside it.
      field_.set_composition("", 0);
      changed_ = true;
      return true;
    case T::text_editing:
      if (!focused_) return false;
      field_.set_composition(e.text, e.a);
      changed_ = true;
      return true;
    case T::key_down:
      if (!focused_) return false;
      if (e.a == edit_keys::kV && (unsigned(e.b) & TextField::kControl)) {
        if (const auto text = clipboard.clipboard_text()) field_.insert(*text);
        changed_ = true;
      } else if (field_.key(e.a, unsigned(e.b))) {
        changed_ = true;
      }
      // A focused box takes every key, even one that changed nothing, such as Left at the start of
      // the text. The window would otherwise act on it.
      return true;
    default:
      return false;
  }
}

void TextEntryBox::show(platform::Platform& platform, ControlCanvas& canvas, int offset_x,
                        int offset_y) {
  const bool want_input = exists_ && focused_;
  // This runs before the early return below. A change while the input is on passes the box's
  // rectangle again, so a box created at another place takes its input area along.
  if (want_input != input_on_ || (want_input && changed_)) {
    platform.set_text_input(0, want_input, x_ + offset_x, y_ + offset_y, width_, height_);
    input_on_ = want_input;
  }
  if (!changed_) return;
  changed_ = false;
  if (!exists_ || width_ <= 0 || height_ <= 0 || !canvas.begin(width_, height_, kWhite)) {
    // The platform is told to remove the picture only if one is up. This covers a closed box, an
    // empty size and a canvas that could not begin.
    if (shown_) platform.present_control(0, nullptr, 0, 0, 0, 0);
    shown_ = false;
    return;
  }
  canvas.frame(0, 0, width_, height_, kEdge);
  const std::string& t = field_.text();
  const std::string_view before(t.data(), field_.caret());
  const std::string_view after = std::string_view(t).substr(field_.caret());
  const std::string& comp = field_.composition();
  const int caret_x = canvas.text_width(before) + canvas.text_width(std::string_view(comp).substr(
                                                      0, field_.composition_caret()));
  const int left = kInset, right = width_ - kInset;
  // Scrolls just far enough to show the caret. In a box 100 wide the text runs from 3 to 97; a
  // caret at 120 gives a scroll of 120 - 93 = 27 and is drawn at 3 - 27 + 120 = 96, the last
  // column inside.
  if (caret_x - scroll_x_ > right - left - 1) scroll_x_ = caret_x - (right - left - 1);
  if (caret_x < scroll_x_) scroll_x_ = caret_x;
  const int ty = (height_ - ControlCanvas::kTextSize) / 2;
  canvas.edit_line(before, comp, after, left - scroll_x_, ty, left, right);
  if (focused_) {
    const int cx = left - scroll_x_ + caret_x;
    canvas.fill(cx, ty - 1, cx + 1, ty + ControlCanvas::kTextSize + 2, kCaret);
  }
  platform.present_control(0, canvas.pixels(), width_, height_, x_ + offset_x, y_ + offset_y);
  shown_ = true;
}

}  // namespace kestro

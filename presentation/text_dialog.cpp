/*
 * Lays out, draws and runs a modal text prompt, and builds a path prompt with checks on top of it.
 * run_text_dialog alternates between painting the dialog and passing window events to
 * TextDialog::handle until one of them gives a result other than open. Text comes in and goes out
 * as UTF-8, while the field, prompt and drawing work in Shift-JIS. State changes in handle appear
 * with the next paint, which also adjusts the scroll position and resolves a stored click, since
 * both need the canvas's text widths.
 */
#include "presentation/text_dialog.h"

#include <algorithm>
#include <filesystem>

#include "base/english_texts.h"
#include "base/sjis.h"
#include "presentation/control_canvas.h"

namespace kestro {

namespace {
constexpr uint32_t kFace = 0xFFF0F0F0u, kWhite = 0xFFFFFFFFu, kButton = 0xFFE1E1E1u;
constexpr uint32_t kEdge = 0xFF7A7A7Au, kFocusEdge = 0xFF3264C8u, kCaret = 0xFF000000u;
constexpr uint32_t kText = ControlCanvas::kEditText;
constexpr int kWidth = 400, kMargin = 12, kLineHeight = 18, kSingleHeight = 24, kMultiHeight = 108,
              kButtonWidth = 84, kButtonHeight = 26, kButtonGap = 10, kInset = 4;

// Cuts a Shift-JIS text at CR, LF or CR LF, each counting as one break, so "a\r\nb" gives two
// lines. Empty lines are kept, but a wholly empty text gives no lines, which lets the constructor
// leave out the prompt's space.
std::vector<std::string> split_lines(const std::string& sjis) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < sjis.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(sjis[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < sjis.size() && sjis[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += sjis[i];
      // The second byte goes along with its lead byte. Looked at alone it could pass for a lead
      // byte itself and swallow a line break that follows.
      if (is_sjis_lead(c) && i + 1 < sjis.size()) lines.back() += sjis[++i];
    }
  }
  if (lines.size() == 1 && lines[0].empty()) lines.clear();
  return lines;
}

// The texts of the buttons: the engine's own, in the person's language.
std::string cancel_label(MessageLanguage language) {
  return language == MessageLanguage::english ? std::string("Cancel") : utf8_to_sjis("ｷｬﾝｾﾙ");
}
}  // namespace

// Fixes the whole layout once, from top to bottom. With a one-line prompt and a single-line field,
// the field starts at 12 + 18 + 6 = 36, the buttons at 36 + 24 + 12 = 72, and the height is 72 +
// 26 + 12 = 110. A negative limit becomes 0, which the field takes as no limit.
TextDialog::TextDialog(const platform::TextRequest& request)
    : request_(request), field_(size_t(std::max(request.limit, 0)), request.multi_line) {
  field_.set_text(utf8_to_sjis(request.initial));
  prompt_lines_ = split_lines(utf8_to_sjis(request.prompt));
  width_ = kWidth;
  int y = kMargin;
  if (!prompt_lines_.empty()) y += int(prompt_lines_.size()) * kLineHeight + 6;
  field_rect_ = {kMargin, y, width_ - 2 * kMargin,
                 request.multi_line ? kMultiHeight : kSingleHeight};
  y += field_rect_.height + kMargin;
  // The buttons are centred as a group: two take 84 + 10 + 84 = 178 pixels, so OK starts at (400 -
  // 178) / 2 = 111 and Cancel at 205.
  const int buttons = request.cancel_button ? 2 : 1;
  const int total = buttons * kButtonWidth + (buttons - 1) * kButtonGap;
  ok_rect_ = {(width_ - total) / 2, y, kButtonWidth, kButtonHeight};
  // Without a Cancel button the rectangle has width 0, so contains is never true for it and paint
  // leaves it out.
  cancel_rect_ = {ok_rect_.x + kButtonWidth + kButtonGap, y,
                  request.cancel_button ? kButtonWidth : 0, kButtonHeight};
  height_ = y + kButtonHeight + kMargin;
}

TextDialog::Result TextDialog::press(Focus button) {
  if (button == Focus::cancel) return request_.cancel_button ? Result::cancel : Result::open;
  return Result::ok;
}

TextDialog::Result TextDialog::handle(const platform::Event& e, platform::Platform& clipboard) {
  using T = platform::Event::Type;
  namespace k = edit_keys;
  switch (e.type) {
    // Closing the window cancels even when there is no Cancel button, unlike Escape, which then
    // leaves the dialog open.
    case T::close_request:
    case T::quit:
      return Result::cancel;
    case T::text_input:
      if (focus_ == Focus::field) field_.insert(e.text);
      return Result::open;
    case T::text_editing:
      if (focus_ == Focus::field) field_.set_composition(e.text, e.a);
      return Result::open;
    case T::mouse_button:
      if (e.a != 1) return Result::open;
      if (ok_rect_.contains(e.x, e.y)) return press(Focus::ok);
      if (cancel_rect_.contains(e.x, e.y)) return press(Focus::cancel);
      if (field_rect_.contains(e.x, e.y)) {
        focus_ = Focus::field;
        // Only the position is kept here, because finding the character under it needs text widths
        // from the canvas. A second click before the next paint replaces the first.
        pending_click_ = std::pair{e.x, e.y};
      }
      return Result::open;
    case T::key_down:
      break;
    default:
      return Result::open;
  }
  // Keys. While the input method composes, Return, Escape and Tab are its own.
  const int vk = e.a;
  const unsigned modifiers = unsigned(e.b);
  if (!field_.composition().empty()) return Result::open;
  switch (vk) {
    case k::kTab: {
      // The order is built for each press so that Cancel takes part only when it exists. Adding n
      // before the second remainder keeps the index from going negative: Shift+Tab from the field
      // with three controls gives (-1 % 3 + 3) % 3 = 2, which is Cancel.
      std::vector<Focus> order{Focus::field, Focus::ok};
      if (request_.cancel_button) order.push_back(Focus::cancel);
      const auto at = std::find(order.begin(), order.end(), focus_) - order.begin();
      const auto n = std::ptrdiff_t(order.size());
      focus_ = order[size_t(((at + ((modifiers & TextField::kShift) ? -1 : 1)) % n + n) % n)];
      return Result::open;
    }
    case k::kEscape:
      return request_.cancel_button ? Result::cancel : Result::open;
    case k::kReturn:
      // In a multi-line field Return is a line break, so such a dialog is confirmed from a button.
      // Elsewhere Return presses the focused button, or OK when the focus is in the field.
      if (focus_ == Focus::field && field_.multi_line()) {
        field_.key(vk, modifiers);
        return Result::open;
      }
      return press(focus_ == Focus::cancel ? Focus::cancel : Focus::ok);
    // Space presses a focused button. In the field the key does nothing, since characters are
    // inserted by the text_input event.
    case ' ':
      if (focus_ != Focus::field) return press(focus_);
      return Result::open;
    default:
      break;
  }
  if (focus_ != Focus::field) return Result::open;
  // Paste is handled before TextField::key, which has no clipboard and ignores this key. An empty
  // clipboard answer leaves the text as it was.
  if (vk == k::kV && (modifiers & TextField::kControl)) {
    if (const auto text = clipboard.clipboard_text()) field_.insert(*text);
  } else {
    field_.key(vk, modifiers);
  }
  return Result::open;
}

void TextDialog::place_caret(ControlCanvas* canvas, int x, int y) {
  // The boundary nearest to the click, on the clicked line.
  const auto lines = field_.lines();
  // A click 44 pixels below the top of a multi-line field lands on row (44 - 4) / 18 = 2, plus the
  // lines scrolled off above. The result is held between 0 and the last line, so a click under the
  // text goes to the last line.
  size_t line = field_.multi_line()
                    ? size_t(std::max(0, (y - field_rect_.y - kInset) / kLineHeight + scroll_line_))
                    : 0;
  line = std::min(line, lines.size() - 1);
  const std::string& t = field_.text();
  // The click is turned into a distance from the start of the text. In a single-line field the
  // part scrolled out on the left has to be added back.
  const int target = x - (field_rect_.x + kInset) + (field_.multi_line() ? 0 : scroll_x_);
  size_t best = lines[line].begin;
  int best_distance = 1 << 30;
  // Measures the line's beginning up to each character boundary, the line's end included, and
  // keeps the closest. On a tie the earlier boundary stays, and stepping over two-byte characters
  // whole keeps the caret from splitting one.
  for (size_t at = lines[line].begin;;) {
    const int px =
        canvas->text_width(std::string_view(t).substr(lines[line].begin, at - lines[line].begin));
    if (std::abs(px - target) < best_distance) {
      best_distance = std::abs(px - target);
      best = at;
    }
    if (at >= lines[line].end) break;
    at += is_sjis_lead(static_cast<unsigned char>(t[at])) && at + 1 < t.size() ? 2 : 1;
  }
  // Move the field's caret there with its own keys, so it stays on a boundary.
  while (field_.caret() > best) field_.key(edit_keys::kLeft, 0);
  while (field_.caret() < best) field_.key(edit_keys::kRight, 0);
}

void TextDialog::paint(ControlCanvas& canvas) {
  // A stored click survives a failed begin and is placed by a later paint.
  if (!canvas.begin(width_, height_, kFace)) return;
  if (pending_click_) {
    place_caret(&canvas, pending_click_->first, pending_click_->second);
    pending_click_.reset();
  }
  int y = kMargin;
  for (const std::string& line : prompt_lines_) {
    canvas.text(line, kMargin, y + 2, kText);
    y += kLineHeight;
  }
  // The field: the text with the composition at the caret, scrolled to keep the caret in view.
  const Rect& f = field_rect_;
  canvas.fill(f.x, f.y, f.x + f.width, f.y + f.height, kWhite);
  canvas.frame(f.x, f.y, f.x + f.width, f.y + f.height,
               focus_ == Focus::field ? kFocusEdge : kEdge);
  const int left = f.x + kInset, right = f.x + f.width - kInset;
  const std::string& t = field_.text();
  const auto lines = field_.lines();
  const size_t caret_line = field_.caret_line();
  // The multi-line field shows (108 - 8) / 18 = 5 whole rows.
  const int visible = field_.multi_line() ? std::max(1, (f.height - 2 * kInset) / kLineHeight) : 1;
  if (int(caret_line) < scroll_line_) scroll_line_ = int(caret_line);
  if (int(caret_line) >= scroll_line_ + visible) scroll_line_ = int(caret_line) - visible + 1;
  const std::string& comp = field_.composition();
  for (int row = 0; row < visible && size_t(scroll_line_ + row) < lines.size(); ++row) {
    const size_t k = size_t(scroll_line_ + row);
    const TextField::Line& l = lines[k];
    const int ty = field_.multi_line() ? f.y + kInset + row * kLineHeight
                                       : f.y + (f.height - ControlCanvas::kTextSize) / 2;
    // The caret's line is split at the caret so that the composition can be drawn between the
    // halves. Other lines go into the first part whole.
    const std::string_view before(t.data() + l.begin,
                                  (k == caret_line ? field_.caret() : l.end) - l.begin);
    const std::string_view after =
        k == caret_line ? std::string_view(t).substr(field_.caret(), l.end - field_.caret())
                        : std::string_view();
    // The caret stands inside the composition, at the input method's cursor, so the width of the
    // composition up to there is added.
    const int caret_x =
        canvas.text_width(before) +
        (k == caret_line
             ? canvas.text_width(std::string_view(comp).substr(0, field_.composition_caret()))
             : 0);
    // Horizontal scrolling exists only for the single-line field, whose one row is also the
    // caret's row. It must be settled before edit_line and the caret use it. The room is 2 pixels
    // short of the inner width, so the caret still fits at the right end.
    if (!field_.multi_line()) {
      const int room = right - left - 2;
      if (caret_x - scroll_x_ > room) scroll_x_ = caret_x - room;
      if (caret_x < scroll_x_) scroll_x_ = caret_x;
    }
    canvas.edit_line(before, k == caret_line ? std::string_view(comp) : std::string_view(), after,
                     left - (field_.multi_line() ? 0 : scroll_x_), ty, left, right);
    if (k == caret_line) {
      if (focus_ == Focus::field) {
        const int cx = left - (field_.multi_line() ? 0 : scroll_x_) + caret_x;
        // A multi-line row does not scroll sideways, so the caret of a long line can lie beyond
        // the field and is then not drawn.
        if (cx >= left && cx < right) canvas.fill(cx, ty - 1, cx + 1, ty + kLineHeight - 3, kCaret);
      }
    }
  }
  // The buttons.
  const auto button = [&](const Rect& r, const std::string& label, bool focused) {
    if (r.width == 0) return;
    canvas.fill(r.x, r.y, r.x + r.width, r.y + r.height, kButton);
    canvas.frame(r.x, r.y, r.x + r.width, r.y + r.height, focused ? kFocusEdge : kEdge);
    if (focused) canvas.frame(r.x + 1, r.y + 1, r.x + r.width - 1, r.y + r.height - 1, kFocusEdge);
    const int w = canvas.text_width(label);
    canvas.text(label, r.x + (r.width - w) / 2, r.y + (r.height - ControlCanvas::kTextSize) / 2,
                kText);
  };
  // Return presses OK from the field, so OK looks like the default button there.
  button(ok_rect_, "OK", focus_ == Focus::ok || (focus_ == Focus::field && !field_.multi_line()));
  button(cancel_rect_, cancel_label_, focus_ == Focus::cancel);
}

std::optional<std::string> run_text_dialog(platform::Platform& platform, ControlCanvas& canvas,
                                           const platform::TextRequest& request) {
  TextDialog dialog(request);
  dialog.set_cancel_label(cancel_label(platform.message_language()));
  // The window is opened only where the platform has dialog windows. If it has none or opening
  // fails, the platform's own answer is returned, and there is nothing to close.
  if (!platform.dialog_windows() ||
      !platform.open_dialog(request.caption, dialog.width(), dialog.height()))
    return platform.ask_text(request);
  const TextDialog::Rect f = dialog.field_rect();
  platform.set_text_input(platform::kDialogWindow, true, f.x, f.y, f.width, f.height);
  TextDialog::Result result = TextDialog::Result::open;
  std::vector<platform::Event> events;
  bool changed = true;
  while (result == TextDialog::Result::open) {
    // The dialog is painted once at the start and then only after a round that brought events, so
    // an idle wait costs no drawing.
    if (changed) {
      dialog.paint(canvas);
      platform.present_dialog(canvas.pixels(), canvas.width(), canvas.height());
      changed = false;
    }
    events.clear();
    platform.dialog_events(events, 50);
    for (const platform::Event& e : events) {
      result = dialog.handle(e, platform);
      changed = true;
      // Stops at the first deciding event. A later one in the same batch would otherwise overwrite
      // the result with open.
      if (result != TextDialog::Result::open) break;
    }
  }
  platform.set_text_input(platform::kDialogWindow, false, 0, 0, 0, 0);
  platform.close_dialog();
  if (result != TextDialog::Result::ok) return std::nullopt;
  return sjis_to_utf8(dialog.field().text());
}

std::optional<std::string> run_path_dialog(platform::Platform& platform, ControlCanvas& canvas,
                                           const platform::PathRequest& request) {
  namespace fs = std::filesystem;
  const bool folder = request.kind == platform::PathRequest::Kind::folder;
  if (!platform.dialog_windows()) return platform.ask_path(request);
  const auto shown = [&](const std::string& japanese) {
    return platform.message_language() == MessageLanguage::english ? in_english(japanese)
                                                                   : japanese;
  };
  platform::TextRequest ask;
  ask.caption = request.title;
  // The filter name belongs to the file prompt only, because the + binds tighter than the
  // conditional.
  ask.prompt = folder ? shown("フォルダ:") : shown("ファイル名:") + " " + request.filter_name;
  ask.initial = request.initial;
  for (;;) {
    std::optional<std::string> path = run_text_dialog(platform, canvas, ask);
    // OK with an empty field counts as a cancel, so an empty path never reaches the checks.
    if (!path || path->empty()) return std::nullopt;
    // The next round starts from what was typed, so a rejected path can be corrected instead of
    // entered again.
    ask.initial = *path;
    // With an error_code the filesystem calls report a failure by returning false instead of
    // throwing. A folder that can't be queried is therefore treated as not found.
    std::error_code error;
    const fs::path p = fs::u8path(*path);
    if (folder) {
      if (fs::is_directory(p, error)) return path;
      platform.message_box(request.title, "フォルダが見つかりません。\n" + *path,
                           platform::BoxButtons::ok, platform::BoxIcon::warning);
      continue;
    }
    // A bare name such as "save.txt" has no parent, so the current directory is checked in its
    // place.
    const fs::path parent = p.has_parent_path() ? p.parent_path() : fs::path(".");
    // A path that names an existing directory is refused too, since a file can't be saved over it.
    if (!fs::is_directory(parent, error) || fs::is_directory(p, error)) {
      platform.message_box(request.title, "パスが見つかりません。\n" + *path,
                           platform::BoxButtons::ok, platform::BoxIcon::warning);
      continue;
    }
    // The question appears only for an existing file, and any answer but Yes leads back to the
    // prompt.
    if (fs::exists(p, error) &&
        platform.message_box(request.title, *path + " は既に存在します。\n上書きしますか?",
                             platform::BoxButtons::yes_no,
                             platform::BoxIcon::warning) != platform::BoxAnswer::yes)
      continue;
    return path;
  }
}

}  // namespace kestro

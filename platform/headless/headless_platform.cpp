/*
 * Plays the part of a desktop in memory: windows, monitors, cursor, keys, joysticks and clipboard
 * are plain fields, and boxes and prompts take their answers from queues. Calls from the program
 * change the fields, and moving, maximizing or going full screen also queues events, which
 * poll_events hands over. Setters such as set_key and set_cursor decide what the next sample_input
 * reports. Windows are known by an index from 0 to 3, and a mutex guards the changes to this
 * state.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/headless/headless_platform.h"

namespace kestro::platform {
namespace {

const char* answer_name(BoxAnswer a) {
  switch (a) {
    case BoxAnswer::ok:
      return "ok";
    case BoxAnswer::cancel:
      return "cancel";
    case BoxAnswer::yes:
      return "yes";
    case BoxAnswer::no:
      return "no";
    case BoxAnswer::edit:
      return "edit";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

// No button set here takes `edit`, so show_box passes over such an answer; show_dialog compares
// with its own buttons and can use it.
bool answer_fits(BoxAnswer a, BoxButtons b) {
  switch (b) {
    case BoxButtons::ok:
      return a == BoxAnswer::ok;
    case BoxButtons::ok_cancel:
      return a == BoxAnswer::ok || a == BoxAnswer::cancel;
    case BoxButtons::yes_no:
      return a == BoxAnswer::yes || a == BoxAnswer::no;
    case BoxButtons::yes_no_cancel:
      return a == BoxAnswer::yes || a == BoxAnswer::no || a == BoxAnswer::cancel;
  }
  return false;
}

}  // namespace

void HeadlessPlatform::begin_frame_input(uint64_t frame) {
  // Without an input script there is no player, and the input changes only through the setters.
  if (input_player_) input_player_->apply(*this, frame);
}

HeadlessPlatform::HeadlessPlatform(HeadlessOptions options)
    : options_(std::move(options)),
      answers_(options_.answers.begin(), options_.answers.end()),
      text_answers_(options_.text_answers.begin(), options_.text_answers.end()),
      monitors_(options_.monitors) {
  if (options_.input_script) input_player_ = std::make_unique<InputPlayer>(*options_.input_script);
  // monitor_of starts from the first monitor, so the list must not stay empty. The default covers
  // the whole desktop and keeps 40 rows out of the work area: 1024 x 768 leaves 1024 x 728. A very
  // low desktop still gets a work height of 1.
  if (monitors_.empty()) {
    const int w = options_.desktop.width, h = options_.desktop.height;
    monitors_.push_back({0, 0, 0, w, h, 0, 0, w, std::max(1, h - 40)});
  }
}

void HeadlessPlatform::yield() {
  // The hook runs on the caller's thread and without the mutex held, so it may call back into this
  // object.
  if (options_.on_yield) options_.on_yield();
  std::this_thread::yield();
}
void HeadlessPlatform::idle_wait() {
  // A short real sleep keeps a waiting loop from using up a whole processor core.
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

BoxAnswer HeadlessPlatform::show_box(std::string_view caption, std::string_view text,
                                     BoxButtons buttons, BoxIcon) {
  // This default stands when the queue runs out before a fitting answer is found: yes where the
  // box offers it, otherwise ok.
  BoxAnswer answer = buttons == BoxButtons::yes_no || buttons == BoxButtons::yes_no_cancel
                         ? BoxAnswer::yes
                         : BoxAnswer::ok;
  {
    std::lock_guard lock(mutex_);
    shown_boxes_.emplace_back(text);
    // Answers that do not fit are used up, not kept for a later box. With ok and no queued, a
    // yes_no box drops ok and returns no, which leaves the queue empty, so the next yes_no box
    // gets yes.
    while (!answers_.empty()) {
      BoxAnswer a = answers_.front();
      answers_.pop_front();
      if (answer_fits(a, buttons)) {
        answer = a;
        break;
      }
    }
  }
  if (!options_.quiet_boxes) {
    // The views need not end in a NUL, so their lengths are passed along with the pointers.
    std::fprintf(stderr, "[message box] %.*s: %.*s (answer: %s)\n", int(caption.size()),
                 caption.data(), int(text.size()), text.data(), answer_name(answer));
  }
  return answer;
}

int HeadlessPlatform::show_dialog(std::string_view caption, std::string_view text,
                                  std::span<const DialogButton> buttons, BoxIcon) {
  // -1 tells that there was nothing to choose; the line below needs at least one button.
  if (buttons.empty()) return -1;
  // Without an answer the box counts as closed: the escape-default button.
  const DialogButton* chosen = &buttons.back();
  // If several buttons are marked as escape default, the last of them wins; if none is, the last
  // button stays chosen.
  for (const auto& b : buttons)
    if (b.escape_default) chosen = &b;
  {
    // The next answer that one of the buttons takes; others are passed over, as for boxes.
    std::lock_guard lock(mutex_);
    bool found = false;
    // The break below leaves only the inner loop; `found` is what stops this one before it takes
    // an answer meant for the next dialog.
    while (!answers_.empty() && !found) {
      const BoxAnswer a = answers_.front();
      answers_.pop_front();
      for (const auto& b : buttons)
        if (b.answer == a) {
          chosen = &b;
          found = true;
          break;
        }
    }
  }
  if (!options_.quiet_boxes) {
    std::fprintf(stderr, "[dialog] %.*s: %.*s (answer: %s)\n", int(caption.size()), caption.data(),
                 int(text.size()), text.data(), chosen->label.c_str());
  }
  // The caller gets the button's own id, not its position or its answer.
  return chosen->id;
}

bool HeadlessPlatform::create_window(const WindowDesc& d) {
  // The per-window arrays have four places, so the index is checked before it is used, here and in
  // the other window calls.
  if (d.index < 0 || d.index >= 4) return false;
  std::lock_guard lock(mutex_);
  // Windows stack down the virtual screen so that each has its own place for the cursor.
  windows_[size_t(d.index)] = d.positioned ? WindowPlacement{d.x, d.y, d.width, d.height}
                                           : WindowPlacement{0, d.index * 10000, d.width, d.height};
  window_exists_[size_t(d.index)] = true;
  // A fresh state first, so that nothing set on an earlier window with this index shows through.
  states_[size_t(d.index)] = WindowState{};
  states_[size_t(d.index)].title = d.title_utf8;
  states_[size_t(d.index)].visible = d.visible;
  states_[size_t(d.index)].resizable = d.resizable;
  return true;
}

void HeadlessPlatform::destroy_window(int index) {
  if (index < 0 || index >= 4) return;
  std::lock_guard lock(mutex_);
  // Only the flag is cleared. The calls that test it then refuse the index, while the stored
  // placement stays until the next create_window.
  window_exists_[size_t(index)] = false;
}

void HeadlessPlatform::set_window_size(int index, int client_width, int client_height) {
  if (index < 0 || index >= 4) return;
  std::lock_guard lock(mutex_);
  // Unlike moving or maximizing, this queues no event and leaves the position alone.
  windows_[size_t(index)].client_width = client_width;
  windows_[size_t(index)].client_height = client_height;
}

// Callers hold the mutex. The result refers into monitors_, so it does not depend on `w` and stays
// good when the placement is overwritten.
const MonitorInfo& HeadlessPlatform::monitor_of(const WindowPlacement& w) const {
  // The monitor nearest to the window's centre: distance 0 inside it.
  const int64_t cx = w.x + w.client_width / 2, cy = w.y + w.client_height / 2;
  const MonitorInfo* best = &monitors_[0];
  int64_t best_distance = INT64_MAX;
  for (const auto& m : monitors_) {
    // The far edge is exclusive: on a monitor at x 0 with width 1920, a centre at 1919 has
    // distance 0 and one at 1920 has distance 1.
    const int64_t dx = cx < m.x ? m.x - cx : cx >= m.x + m.width ? cx - (m.x + m.width - 1) : 0;
    const int64_t dy = cy < m.y ? m.y - cy : cy >= m.y + m.height ? cy - (m.y + m.height - 1) : 0;
    // Squared distances order the same as real ones, so no root is needed. The strict comparison
    // lets the earlier monitor win a tie.
    if (dx * dx + dy * dy < best_distance) {
      best_distance = dx * dx + dy * dy;
      best = &m;
    }
  }
  return *best;
}

bool HeadlessPlatform::window_monitor(int index, MonitorInfo& out) {
  if (index < 0 || index >= 4) return false;
  std::lock_guard lock(mutex_);
  if (!window_exists_[size_t(index)]) return false;
  out = monitor_of(windows_[size_t(index)]);
  return true;
}

void HeadlessPlatform::move_window(int index, int x, int y) {
  if (index < 0 || index >= 4) return;
  std::lock_guard lock(mutex_);
  if (!window_exists_[size_t(index)]) return;
  windows_[size_t(index)].x = x;
  windows_[size_t(index)].y = y;
  // The event carries the new position, and it is queued even if the window was there already.
  events_.push_back({Event::Type::moved, index, x, y});
}

void HeadlessPlatform::maximize_window(int index, bool maximize) {
  if (index < 0 || index >= 4) return;
  std::lock_guard lock(mutex_);
  const size_t i = size_t(index);
  // Full screen has its own placement, so maximizing waits until it is left. Asking for the
  // present state does nothing and queues no event.
  if (!window_exists_[i] || full_screen_[i] || maximized_[i] == maximize) return;
  WindowPlacement& w = windows_[i];
  if (maximize) {
    // Like a window manager: the window fills the work area of its monitor.
    normal_[i] = w;
    // The monitor is looked up from the old placement, so this must come before `w` is
    // overwritten.
    const MonitorInfo& m = monitor_of(w);
    w = {m.work_x, m.work_y, m.work_width, m.work_height};
    events_.push_back({Event::Type::maximized, index});
  } else {
    w = normal_[i];
    events_.push_back({Event::Type::restored, index});
  }
  maximized_[i] = maximize;
  // The size event follows the maximized or restored event, so a reader of the queue learns the
  // new state first and then the size.
  events_.push_back({Event::Type::resized, index, w.client_width, w.client_height});
}

bool HeadlessPlatform::set_full_screen(int index, bool on) {
  if (index < 0 || index >= 4) return false;
  std::lock_guard lock(mutex_);
  const size_t i = size_t(index);
  if (!window_exists_[i]) return false;
  // Already in the wanted state counts as success, without an event.
  if (full_screen_[i] == on) return true;
  // Refusal concerns entering only; a window that is full screen can still leave.
  if (on && refuse_full_screen_) return false;
  WindowPlacement& w = windows_[i];
  if (on) {
    // A maximized window saved its normal placement when it was maximized; saving again would
    // replace it with the work area.
    if (!maximized_[i]) normal_[i] = w;
    const MonitorInfo& m = monitor_of(w);
    w = {m.x, m.y, m.width, m.height};
  } else {
    w = normal_[i];
    // Leaving goes back to the normal placement, so the maximized mark must go too. A window of
    // 800 x 600 that was maximized and then made full screen comes back as 800 x 600, not
    // maximized.
    maximized_[i] = false;
  }
  full_screen_[i] = on;
  events_.push_back({Event::Type::resized, index, w.client_width, w.client_height});
  return true;
}

bool HeadlessPlatform::full_screen(int index) const {
  return index >= 0 && index < 4 && full_screen_[size_t(index)];
}

void HeadlessPlatform::set_picture_rect(int index, int x, int y, int width, int height) {
  if (index < 0 || index >= 4) return;
  std::lock_guard lock(mutex_);
  picture_rects_[size_t(index)] = {x, y, width, height};
}

std::array<int, 4> HeadlessPlatform::picture_rect(int index) const {
  return index >= 0 && index < 4 ? picture_rects_[size_t(index)] : std::array<int, 4>{};
}

// The pixels are ignored; presenting only raises the window's count.
void HeadlessPlatform::present(int index, const uint32_t*, int, int, int) {
  if (index < 0 || index >= 4) return;
  std::lock_guard lock(mutex_);
  ++presents_[size_t(index)];
}

uint64_t HeadlessPlatform::presents(int index) const {
  return index >= 0 && index < 4 ? presents_[size_t(index)] : 0;
}

void HeadlessPlatform::show_overlay(int index, const uint32_t* pixels, int width, int height,
                                    int pitch_bytes, int x, int y) {
  if (index < 0 || index >= 4) return;
  std::lock_guard lock(mutex_);
  Overlay& o = overlays_[size_t(index)];
  // Each call counts, also one that merely clears the overlay.
  ++o.shown;
  o.bgra.clear();
  o.x = x;
  o.y = y;
  o.width = o.height = 0;
  // No pixels or an empty size leaves an overlay of size 0 x 0 without data, though the position
  // given is kept.
  if (!pixels || width <= 0 || height <= 0) return;
  o.width = width;
  o.height = height;
  o.bgra.resize(size_t(width) * size_t(height) * 4);
  // Rows are copied one by one to drop the padding at their ends: with width 3 and a pitch of 16
  // bytes, 12 bytes of each row are kept. The pitch is in bytes, hence the cast before it is
  // added.
  for (int row = 0; row < height; ++row)
    std::memcpy(o.bgra.data() + size_t(row) * size_t(width) * 4,
                reinterpret_cast<const uint8_t*>(pixels) + size_t(row) * size_t(pitch_bytes),
                size_t(width) * 4);
}

HeadlessPlatform::Overlay HeadlessPlatform::overlay(int index) const {
  return index >= 0 && index < 4 ? overlays_[size_t(index)] : Overlay{};
}

bool HeadlessPlatform::set_window_shape(int index, const uint8_t* mask, int width, int height) {
  if (index < 0 || index >= 4) return false;
  std::lock_guard lock(mutex_);
  const size_t i = size_t(index);
  if (!window_exists_[i]) return false;
  // A null mask takes the shape away, and its width and height are not looked at.
  if (!mask) {
    shapes_[i].clear();
    return true;
  }
  // As on a real window system the shape must cover the client area exactly.
  if (width != windows_[i].client_width || height != windows_[i].client_height) return false;
  // The mask has one byte for each pixel, row after row without padding: 320 x 200 needs 64000
  // bytes.
  shapes_[i].assign(mask, mask + size_t(width) * size_t(height));
  return true;
}

std::vector<uint8_t> HeadlessPlatform::window_shape(int index) const {
  return index >= 0 && index < 4 ? shapes_[size_t(index)] : std::vector<uint8_t>{};
}

bool HeadlessPlatform::set_cursor_image(const uint8_t* bgra, int width, int height, int hot_x,
                                        int hot_y) {
  // A refused image leaves the previous one in place.
  if (!bgra || width <= 0 || height <= 0) return false;
  std::lock_guard lock(mutex_);
  // Four bytes a pixel with no padding between rows. The picture is copied, so the caller keeps
  // its buffer.
  cursor_image_.bgra.assign(bgra, bgra + size_t(width) * size_t(height) * 4);
  cursor_image_.width = width;
  cursor_image_.height = height;
  cursor_image_.hot_x = hot_x;
  cursor_image_.hot_y = hot_y;
  return true;
}

HeadlessPlatform::CursorImage HeadlessPlatform::cursor_image() const {
  return cursor_image_;
}

size_t HeadlessPlatform::poll_events(std::vector<Event>& out) {
  std::lock_guard lock(mutex_);
  size_t n = events_.size();
  // Events are added behind what `out` already holds, and the return value counts only the new
  // ones. The queue is then emptied, so each event is delivered once.
  out.insert(out.end(), events_.begin(), events_.end());
  events_.clear();
  return n;
}

void HeadlessPlatform::post_event(const Event& event) {
  std::lock_guard lock(mutex_);
  events_.push_back(event);
}

void HeadlessPlatform::sample_input(InputSnapshot& out) {
  std::lock_guard lock(mutex_);
  // This is a state, not a list of changes: a key set down stays down in every snapshot until it
  // is set up again.
  out = input_;
}

bool HeadlessPlatform::window_placement(int index, WindowPlacement& out) {
  if (index < 0 || index >= 4) return false;
  std::lock_guard lock(mutex_);
  if (!window_exists_[size_t(index)]) return false;
  out = windows_[size_t(index)];
  return true;
}

int HeadlessPlatform::joystick_count() {
  std::lock_guard lock(mutex_);
  return int(joysticks_.size());
}

bool HeadlessPlatform::read_joystick(int index, JoystickReading& out) {
  std::lock_guard lock(mutex_);
  // A joystick told not to answer fails here but is still included in joystick_count, as both
  // vectors keep its place.
  if (index < 0 || size_t(index) >= joysticks_.size() || !joystick_answers_[size_t(index)])
    return false;
  out = joysticks_[size_t(index)];
  return true;
}

void HeadlessPlatform::warp_cursor(int window, int client_x, int client_y) {
  std::lock_guard lock(mutex_);
  if (window < 0 || window >= 4) return;
  // The cursor is kept in screen coordinates, so the window's origin is added. For window 2,
  // created without a position and thus at (0, 20000), client point (5, 7) becomes (5, 20007).
  input_.cursor_x = windows_[size_t(window)].x + client_x;
  input_.cursor_y = windows_[size_t(window)].y + client_y;
}

std::optional<std::string> HeadlessPlatform::clipboard_text() {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

bool HeadlessPlatform::set_clipboard_text(std::string_view utf8) {
  std::lock_guard lock(mutex_);
  clipboard_ = std::string(utf8);
  return true;
}

void HeadlessPlatform::set_key(int vk, bool down) {
  std::lock_guard lock(mutex_);
  // A key is stored as 0x80 when down and 0 when up; codes outside 0 to 255 are ignored.
  if (vk >= 0 && vk < 256) input_.keys[size_t(vk)] = down ? 0x80 : 0;
}

void HeadlessPlatform::set_cursor(int x, int y) {
  std::lock_guard lock(mutex_);
  input_.cursor_x = x;
  input_.cursor_y = y;
}

void HeadlessPlatform::set_joysticks(std::vector<JoystickReading> readings) {
  std::lock_guard lock(mutex_);
  joysticks_ = std::move(readings);
  // Both vectors must have the same length, as read_joystick uses one index for both. All
  // joysticks answer again after this, so set_joystick_answers has to come later.
  joystick_answers_.assign(joysticks_.size(), true);
}

void HeadlessPlatform::set_joystick_answers(int index, bool answers) {
  std::lock_guard lock(mutex_);
  if (index >= 0 && size_t(index) < joystick_answers_.size())
    joystick_answers_[size_t(index)] = answers;
}

std::unique_ptr<Platform> make_headless_platform(HeadlessOptions options) {
  return std::make_unique<HeadlessPlatform>(std::move(options));
}

// Words must match exactly, in lower case. An unknown word gives no value instead of a default, so
// the caller can report it.
std::optional<BoxAnswer> parse_box_answer(std::string_view w) {
  if (w == "yes" || w == "y") return BoxAnswer::yes;
  if (w == "no" || w == "n") return BoxAnswer::no;
  if (w == "ok" || w == "exit") return BoxAnswer::ok;
  if (w == "edit") return BoxAnswer::edit;
  if (w == "cancel") return BoxAnswer::cancel;
  return std::nullopt;
}

}  // namespace kestro::platform

namespace kestro::platform {

std::optional<std::string> HeadlessPlatform::next_text_answer(std::string_view what,
                                                              std::string_view caption) {
  // No value means cancel, and it arises in two ways: the queue is empty, or a cancel was queued.
  // An empty string is an answer of its own.
  std::optional<std::string> answer;
  {
    std::lock_guard lock(mutex_);
    if (!text_answers_.empty()) {
      answer = std::move(text_answers_.front());
      text_answers_.pop_front();
    }
  }
  if (!options_.quiet_boxes) {
    // The quoted temporary lives until the whole call ends, so its c_str stays good while it is
    // printed.
    std::fprintf(stderr, "[%.*s] %.*s (answer: %s)\n", int(what.size()), what.data(),
                 int(caption.size()), caption.data(),
                 answer ? ("\"" + *answer + "\"").c_str() : "cancel");
  }
  return answer;
}

std::optional<std::string> HeadlessPlatform::ask_text(const TextRequest& request) {
  return next_text_answer("text box", request.caption);
}

// Text boxes and path dialogs draw on one queue, so answers must be queued in the order in which
// the prompts of both kinds appear.
std::optional<std::string> HeadlessPlatform::ask_path(const PathRequest& request) {
  return next_text_answer(
      request.kind == PathRequest::Kind::folder ? "folder dialog" : "save dialog", request.title);
}

void HeadlessPlatform::add_text_answer(std::optional<std::string> answer) {
  std::lock_guard lock(mutex_);
  text_answers_.push_back(std::move(answer));
}

std::vector<std::string> HeadlessPlatform::shown_boxes() const {
  std::lock_guard lock(mutex_);
  // A copy, so boxes shown later do not change what the caller holds. It lists the texts from
  // show_box, not those from show_dialog.
  return shown_boxes_;
}

void HeadlessPlatform::add_answer(BoxAnswer answer) {
  std::lock_guard lock(mutex_);
  // Boxes and dialogs share this queue, and new answers go behind those given in the options.
  answers_.push_back(answer);
}

}  // namespace kestro::platform

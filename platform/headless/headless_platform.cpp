#include <atomic>
#include <chrono>
#include <cstdio>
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
  }
  return "?";
}

bool answer_fits(BoxAnswer a, BoxButtons b) {
  switch (b) {
    case BoxButtons::ok:
      return a == BoxAnswer::ok;
    case BoxButtons::ok_cancel:
      return a == BoxAnswer::ok || a == BoxAnswer::cancel;
    case BoxButtons::yes_no:
      return a == BoxAnswer::yes || a == BoxAnswer::no;
    case BoxButtons::yes_no_cancel:
      return a != BoxAnswer::ok;
  }
  return false;
}

}  // namespace

HeadlessPlatform::HeadlessPlatform(HeadlessOptions options)
    : options_(std::move(options)), answers_(options_.answers.begin(), options_.answers.end()) {}

void HeadlessPlatform::yield() {
  std::this_thread::yield();
}
void HeadlessPlatform::idle_wait() {
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

BoxAnswer HeadlessPlatform::message_box(std::string_view caption, std::string_view text,
                                        BoxButtons buttons, BoxIcon) {
  BoxAnswer answer = buttons == BoxButtons::yes_no || buttons == BoxButtons::yes_no_cancel
                         ? BoxAnswer::yes
                         : BoxAnswer::ok;
  {
    std::lock_guard lock(mutex_);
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
    std::fprintf(stderr, "[message box] %.*s: %.*s (answer: %s)\n", int(caption.size()),
                 caption.data(), int(text.size()), text.data(), answer_name(answer));
  }
  return answer;
}

bool HeadlessPlatform::create_window(const WindowDesc& d) {
  if (d.index < 0 || d.index >= 4) return false;
  std::lock_guard lock(mutex_);
  // Windows stack down the virtual screen so that each has its own place for the cursor.
  windows_[size_t(d.index)] = WindowPlacement{0, d.index * 10000, d.width, d.height};
  window_exists_[size_t(d.index)] = true;
  return true;
}

void HeadlessPlatform::destroy_window(int index) {
  if (index < 0 || index >= 4) return;
  std::lock_guard lock(mutex_);
  window_exists_[size_t(index)] = false;
}

void HeadlessPlatform::set_window_size(int index, int client_width, int client_height) {
  if (index < 0 || index >= 4) return;
  std::lock_guard lock(mutex_);
  windows_[size_t(index)].client_width = client_width;
  windows_[size_t(index)].client_height = client_height;
}

size_t HeadlessPlatform::poll_events(std::vector<Event>& out) {
  std::lock_guard lock(mutex_);
  size_t n = events_.size();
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
  if (index < 0 || size_t(index) >= joysticks_.size() || !joystick_answers_[size_t(index)])
    return false;
  out = joysticks_[size_t(index)];
  return true;
}

void HeadlessPlatform::warp_cursor(int window, int client_x, int client_y) {
  std::lock_guard lock(mutex_);
  if (window < 0 || window >= 4) return;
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

std::optional<BoxAnswer> parse_box_answer(std::string_view w) {
  if (w == "yes" || w == "y") return BoxAnswer::yes;
  if (w == "no" || w == "n") return BoxAnswer::no;
  if (w == "ok") return BoxAnswer::ok;
  if (w == "cancel") return BoxAnswer::cancel;
  return std::nullopt;
}

}  // namespace kestro::platform

namespace kestro::platform {

void HeadlessPlatform::add_answer(BoxAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

}  // namespace kestro::platform

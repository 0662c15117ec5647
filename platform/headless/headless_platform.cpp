#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/platform.h"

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

// No display and no audio device. Time is virtual: it starts at 0 and moves only when the
// engine sleeps, so a run of N frames is deterministic and its waits cost no wall time.
class HeadlessPlatform final : public Platform {
 public:
  explicit HeadlessPlatform(HeadlessOptions options)
      : options_(std::move(options)), answers_(options_.answers.begin(), options_.answers.end()) {}

  const char* backend_name() const override { return "headless"; }
  bool is_headless() const override { return true; }

  uint32_t now_ms() override { return static_cast<uint32_t>(clock_.load()); }
  void sleep_ms(uint32_t ms) override { clock_ += ms; }
  void yield() override { std::this_thread::yield(); }
  void idle_wait() override { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

  DesktopInfo desktop() override { return options_.desktop; }

  BoxAnswer message_box(std::string_view caption, std::string_view text, BoxButtons buttons,
                        BoxIcon) override {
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

  bool create_window(const WindowDesc&) override { return true; }
  void destroy_window(int) override {}
  void show_window(int, bool) override {}
  void set_window_title(int, std::string_view) override {}
  void raise_window(int) override {}
  void present(int, const uint32_t*, int, int, int) override {}

  size_t poll_events(std::vector<Event>& out) override {
    std::lock_guard lock(mutex_);
    size_t n = events_.size();
    out.insert(out.end(), events_.begin(), events_.end());
    events_.clear();
    return n;
  }
  void post_event(const Event& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }

  std::optional<std::string> clipboard_text() override {
    std::lock_guard lock(mutex_);
    return clipboard_;
  }
  bool set_clipboard_text(std::string_view utf8) override {
    std::lock_guard lock(mutex_);
    clipboard_ = std::string(utf8);
    return true;
  }

  bool open_audio(const AudioSpec&, AudioCallback) override { return false; }
  void close_audio() override {}

 private:
  HeadlessOptions options_;
  std::atomic<uint64_t> clock_{0};
  std::mutex mutex_;
  std::deque<BoxAnswer> answers_;
  std::vector<Event> events_;
  std::optional<std::string> clipboard_;
};

}  // namespace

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

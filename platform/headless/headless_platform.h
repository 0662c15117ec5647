#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/headless/headless_audio.h"
#include "platform/headless/input_script.h"
#include "platform/platform.h"

namespace kestro::platform {

// No display and no sound card (the audio device renders on the clock). Time is virtual: it starts
// at 0 and moves only when the engine sleeps, so a run of N frames is deterministic and its waits
// cost no wall time. Input comes from what a test (or a scripted run) sets here.
class HeadlessPlatform final : public Platform {
 public:
  explicit HeadlessPlatform(HeadlessOptions options);

  const char* backend_name() const override { return "headless"; }
  bool is_headless() const override { return true; }

  uint32_t now_ms() override { return static_cast<uint32_t>(clock_.load()); }
  void sleep_ms(uint32_t ms) override {
    clock_ += ms;
    audio_.clock_moved(static_cast<uint32_t>(clock_.load()));
  }
  void yield() override;
  void idle_wait() override;

  DesktopInfo desktop() override { return options_.desktop; }

  bool create_window(const WindowDesc& desc) override;
  void destroy_window(int index) override;
  void show_window(int index, bool visible) override;
  void set_window_title(int index, std::string_view title_utf8) override;
  void raise_window(int index) override;
  void set_window_size(int index, int client_width, int client_height) override;
  void present(int index, const uint32_t*, int, int, int) override;

  size_t poll_events(std::vector<Event>& out) override;
  void post_event(const Event& event) override;

  void begin_frame_input(uint64_t frame) override;
  void sample_input(InputSnapshot& out) override;
  bool window_placement(int index, WindowPlacement& out) override;
  int joystick_count() override;
  bool read_joystick(int index, JoystickReading& out) override;
  void show_cursor(bool visible) override { cursor_visible_ = visible; }
  void warp_cursor(int window, int client_x, int client_y) override;
  void set_cursor_shape(int shape) override { cursor_shape_ = shape; }
  bool set_cursor_image(const uint8_t* bgra, int width, int height, int hot_x, int hot_y) override;

  bool window_monitor(int index, MonitorInfo& out) override;
  void maximize_window(int index, bool maximize) override;
  bool set_full_screen(int index, bool on) override;
  void set_picture_rect(int index, int x, int y, int width, int height) override;
  bool set_window_shape(int index, const uint8_t* mask, int width, int height) override;
  void show_overlay(int index, const uint32_t* pixels, int width, int height, int pitch_bytes,
                    int x, int y) override;
  void show_menu_strip(bool visible) override { menu_strip_visible_ = visible; }
  void present_strip(int index, const uint32_t* pixels, int width, int height) override;
  void present_control(int index, const uint32_t* pixels, int width, int height, int x,
                       int y) override;
  void set_text_input(int window, bool on, int x, int y, int width, int height) override;
  void set_window_position(int index, int x, int y) override;
  void set_window_stacking(int index, Stacking stacking) override;
  void minimize_window(int index) override;
  void restore_window(int index) override;
  bool window_minimized(int index) override;
  bool window_visible(int index) override;
  void flash_window(int index, int count, int interval_ms) override;
  void set_window_resizable(int index, bool resizable) override;
  bool open_popup(int slot, int screen_x, int screen_y, int width, int height) override;
  void present_popup(int slot, const uint32_t* pixels, int width, int height) override;
  void close_popup(int slot) override;

  std::optional<std::string> clipboard_text() override;
  bool set_clipboard_text(std::string_view utf8) override;
  std::optional<std::string> ask_text(const TextRequest& request) override;
  std::optional<std::string> ask_path(const PathRequest& request) override;

  AudioDevice& audio() override { return audio_; }
  HeadlessAudioDevice& headless_audio() { return audio_; }

  // --- what a test drives -----------------------------------------------------------------
  void set_key(int vk, bool down);
  void set_cursor(int screen_x, int screen_y);
  void set_joysticks(std::vector<JoystickReading> readings);  // a reading per joystick
  void set_joystick_answers(int index, bool answers);
  void add_answer(BoxAnswer answer);  // answers the next message box after those already given
  // The texts of the message boxes shown so far (quiet or not).
  std::vector<std::string> shown_boxes() const;
  // Answers the next text or path dialog after those already given (nothing: cancelled).
  void add_text_answer(std::optional<std::string> answer);
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }
  // Moves a window (client origin) as a user dragging it would, with its event.
  void move_window(int index, int x, int y);
  // The window system refuses full screen from now on (a display that cannot change).
  void refuse_full_screen(bool refuse) { refuse_full_screen_ = refuse; }
  struct CursorImage {
    std::vector<uint8_t> bgra;
    int width = 0, height = 0, hot_x = 0, hot_y = 0;
  };
  // What the last successful calls set; failures leave them.
  CursorImage cursor_image() const;
  std::array<int, 4> picture_rect(int index) const;    // x, y, width, height
  std::vector<uint8_t> window_shape(int index) const;  // empty: plain rectangle
  // Presents of each window so far, and the overlay each shows (how often it was shown).
  uint64_t presents(int index) const;
  struct Overlay {
    std::vector<uint8_t> bgra;  // empty: none
    int x = 0, y = 0, width = 0, height = 0;
    uint64_t shown = 0;
  };
  Overlay overlay(int index) const;
  bool full_screen(int index) const;
  bool menu_strip_visible() const { return menu_strip_visible_; }
  // What a window shows and how the desktop treats it (windows 0..3).
  struct WindowState {
    std::string title;  // UTF-8
    bool visible = false, minimized = false, resizable = false, raised = false;
    Stacking stacking = Stacking::not_topmost;
    int stacking_changes = 0;  // how often its place in the stacking order was set
    int flashes = 0, flash_interval = 0;
    std::vector<uint32_t> strip;  // the menu bar's picture
    int strip_width = 0, strip_height = 0;
    std::vector<uint32_t> control;  // the engine's control over the client area (empty: none)
    int control_x = 0, control_y = 0, control_width = 0, control_height = 0;
    bool text_input = false;  // the window takes text (the input method is on for it)
  };
  WindowState window_state(int index) const;
  bool window_exists(int index) const;
  // An open popup surface (0..7): its place and what it shows last.
  struct Popup {
    bool open = false;
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;
  };
  Popup popup(int slot) const;

 protected:
  BoxAnswer show_box(std::string_view caption, std::string_view text, BoxButtons buttons,
                     BoxIcon icon) override;
  int show_dialog(std::string_view caption, std::string_view text,
                  std::span<const DialogButton> buttons, BoxIcon icon) override;

 private:
  HeadlessOptions options_;
  std::atomic<uint64_t> clock_{0};
  mutable std::mutex mutex_;
  std::deque<BoxAnswer> answers_;
  std::vector<std::string> shown_boxes_;
  std::deque<std::optional<std::string>> text_answers_;
  std::optional<std::string> next_text_answer(std::string_view what, std::string_view caption);
  std::vector<Event> events_;
  std::optional<std::string> clipboard_;
  InputSnapshot input_;
  std::array<WindowPlacement, 4> windows_{};
  std::array<bool, 4> window_exists_{};
  std::vector<JoystickReading> joysticks_;
  std::vector<bool> joystick_answers_;
  bool cursor_visible_ = true;
  int cursor_shape_ = 0;
  CursorImage cursor_image_;
  std::vector<MonitorInfo> monitors_;
  // Per window: the placement to give back when leaving maximised or full-screen state.
  std::array<WindowPlacement, 4> normal_{};
  std::array<bool, 4> maximized_{}, full_screen_{};
  std::array<std::array<int, 4>, 4> picture_rects_{};
  std::array<std::vector<uint8_t>, 4> shapes_;
  std::array<uint64_t, 4> presents_{};
  std::array<Overlay, 4> overlays_;
  bool refuse_full_screen_ = false;
  std::array<WindowState, 4> states_{};
  std::array<Popup, 8> popups_{};
  bool menu_strip_visible_ = false;
  std::unique_ptr<InputPlayer> input_player_;  // plays options_.input_script
  HeadlessAudioDevice audio_{options_.audio_out};
  const MonitorInfo& monitor_of(const WindowPlacement& w) const;
};

}  // namespace kestro::platform

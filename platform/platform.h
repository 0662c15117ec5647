#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_language.h"
#include "platform/audio_device.h"

namespace kestro::platform {

enum class BoxButtons { ok, ok_cancel, yes_no, yes_no_cancel };
enum class BoxAnswer { ok, cancel, yes, no, edit };

// A button of a dialog with the caller's own buttons. `answer` is what a headless run's scripted
// answer names to choose it (--answers).
struct DialogButton {
  int id = 0;
  std::string label;  // UTF-8; "&" marks the mnemonic, as in the engine's resources
  BoxAnswer answer = BoxAnswer::ok;
  bool return_default = false;
  bool escape_default = false;
};
enum class BoxIcon { none, info, question, warning, error };

// A modal request for a line (or lines) of text: the input box and the edit dialog of the host
// commands. Texts are UTF-8. `limit` caps the answer in characters (0: no cap).
struct TextRequest {
  std::string caption;
  std::string prompt;
  std::string initial;
  int limit = 0;
  bool multi_line = false;
  bool cancel_button = true;  // the input box has only OK
};

// A modal request for a path: where to save a file, or a folder. Texts are UTF-8; `pattern` is
// the file filter ("*.png") of a save request.
struct PathRequest {
  enum class Kind { save_file, folder };
  Kind kind = Kind::save_file;
  std::string title;
  std::string initial;
  std::string filter_name;
  std::string pattern;
};

struct DesktopInfo {
  int width = 1920;
  int height = 1080;
  int bits_per_pixel = 32;
  int refresh_hz = 60;
};

// What the engine asks of a window. Sizes are client sizes in screen pixels.
struct WindowDesc {
  int index = 0;  // 0..3; 0 is the main window
  std::string title_utf8;
  int width = 640;
  int height = 480;
  bool resizable = false;
  bool borderless = false;
  bool visible = false;
  bool positioned = false;  // x, y give the client origin; otherwise the window is centred
  int x = 0, y = 0;
};

// Where a window goes in the stacking order of the desktop's windows.
enum class Stacking { topmost, top, bottom, behind_main, not_topmost };

// Events that the backend hands to the engine's window procedure.
struct Event {
  enum class Type {
    quit,           // the platform asks the program to end (SIGTERM, session end)
    close_request,  // the user asked to close window `window`
    activated,      // window gained input focus
    deactivated,    // window lost input focus
    minimized,
    restored,
    resized,        // a, b: new client size
    raise_request,  // another start of the same game asked us to come to the front
    key_down,       // a: virtual-key code, b: modifiers (1 shift, 2 control); repeats too
    mouse_button,   // a: 1 left, 2 right, 4 middle (button went down); x, y: client position
    mouse_moved,
    wheel,         // a: delta in the Windows unit (120 per notch, positive away from the user)
    dropped_file,  // text: the file's path (UTF-8)
    touch,         // a finger touched the window: acts as a left click
    maximize_request,
    menu_command,  // a: command id (a key chord stands in for the system-menu item)
    maximized,     // the window system maximised the window (it may already have a new size)
    moved,         // a, b: new client origin on the screen
    text_input,    // text: typed or committed text (UTF-8), while text input is on
    text_editing,  // text: the input method's composition (UTF-8, empty: none), a: its cursor
  };
  Event(Type t, int w = 0, int a_ = 0, int b_ = 0) : type(t), window(w), a(a_), b(b_) {}
  Type type;
  int window = 0;
  int a = 0;
  int b = 0;
  int x = 0, y = 0;
  std::string text;
};

// The window number that events of the dialog window carry.
inline constexpr int kDialogWindow = 4;

// The state of the mouse and keyboard at one moment, sampled once per frame.
struct InputSnapshot {
  std::array<uint8_t, 256> keys{};  // by virtual-key code: 0x80 when down
  int cursor_x = 0;                 // screen position
  int cursor_y = 0;
};

struct JoystickReading {
  uint32_t x = 0x7FFF;  // 0..0xFFFF, centre 0x7FFF
  uint32_t y = 0x7FFF;
  uint32_t buttons = 0;  // bit n-1: button n
};

struct WindowPlacement {
  int x = 0, y = 0;  // client origin on the screen
  int client_width = 0, client_height = 0;
};

// A monitor: its number (0 is the primary), its rectangle on the virtual screen and its work
// area (the rectangle without task bars and panels).
struct MonitorInfo {
  int number = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int work_x = 0, work_y = 0, work_width = 0, work_height = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual const char* backend_name() const = 0;
  virtual bool is_headless() const = 0;

  // Milliseconds since an arbitrary start, wrapping at 2^32 like the multimedia timer.
  virtual uint32_t now_ms() = 0;
  // Sleeps the calling thread. The headless clock advances by exactly `ms` here.
  virtual void sleep_ms(uint32_t ms) = 0;
  // Gives up the rest of the time slice (Sleep(0)); never advances a virtual clock.
  virtual void yield() = 0;
  // A short real pause for a thread that only polls (the message pump in thread mode 1); it
  // never advances a virtual clock, so polling cannot change what a headless run computes.
  virtual void idle_wait() = 0;

  virtual DesktopInfo desktop() = 0;

  // Message boxes. Texts are UTF-8 (the caller converts at this edge). Where the person's
  // language is English, the engine's own Japanese texts are shown in English.
  BoxAnswer message_box(std::string_view caption, std::string_view text, BoxButtons buttons,
                        BoxIcon icon);
  // A modal box with the caller's buttons; returns the chosen button's id. A box closed without
  // a choice, or one that cannot be shown, answers the escape-default button.
  int dialog(std::string_view caption, std::string_view text, std::span<const DialogButton> buttons,
             BoxIcon icon);
  void set_message_language(MessageLanguage language) { language_ = language; }
  MessageLanguage message_language() const { return language_; }

  // Windows. Returns false when the window cannot be created.
  virtual bool create_window(const WindowDesc& desc) = 0;
  virtual void destroy_window(int index) = 0;
  virtual void show_window(int index, bool visible) = 0;
  virtual void set_window_title(int index, std::string_view title_utf8) = 0;
  virtual void raise_window(int index) = 0;
  virtual void set_window_size(int index, int client_width, int client_height) = 0;
  // Shows a BGRA picture (straight alpha ignored) of w x h pixels, stretched to the window.
  virtual void present(int index, const uint32_t* pixels, int width, int height,
                       int pitch_bytes) = 0;

  // With read-back on, each present keeps a copy of what the window shows (read from the
  // renderer, at the window's output size) for `read_presented`. Backends without a display
  // keep nothing.
  virtual void set_read_back(bool) {}
  virtual bool read_presented(int /*index*/, std::vector<uint8_t>& /*bgra*/, int& /*width*/,
                              int& /*height*/) {
    return false;
  }

  // Moves pending events into `out`; returns the number added.
  virtual size_t poll_events(std::vector<Event>& out) = 0;
  // Thread-safe: wakes a pump that waits for events and queues `event` for it.
  virtual void post_event(const Event& event) = 0;

  // The engine is about to sample the input of frame `frame` (counted from 1). A backend that
  // replays recorded input applies that frame's steps here; others ignore it.
  virtual void begin_frame_input(uint64_t frame) {}
  // Input sampling. Keys and mouse buttons are given as Windows virtual-key codes (the keyboard
  // table lives in one place per backend).
  virtual void sample_input(InputSnapshot& out) = 0;
  // Client origin and size of a window on the screen; false when it does not exist.
  virtual bool window_placement(int index, WindowPlacement& out) = 0;
  virtual int joystick_count() = 0;
  // False when joystick `index` did not answer.
  virtual bool read_joystick(int index, JoystickReading& out) = 0;
  virtual void show_cursor(bool visible) = 0;
  virtual void warp_cursor(int window, int client_x, int client_y) = 0;
  // Cursor shapes by the engine's numbers (0 arrow, 1 I-beam, 2 wait, 3 cross, ...).
  virtual void set_cursor_shape(int shape) = 0;
  // A cursor from 32-bit BGRA pixels with a hot spot; false when it cannot be made.
  virtual bool set_cursor_image(const uint8_t* bgra, int width, int height, int hot_x,
                                int hot_y) = 0;

  // --- window placement on the monitors, full screen, shape (defaults: not available) ------
  // The monitor nearest to the centre of the window; false when the window does not exist.
  virtual bool window_monitor(int /*index*/, MonitorInfo& /*out*/) { return false; }
  // Maximises or restores a window as its maximise box would; events report the outcome.
  virtual void maximize_window(int /*index*/, bool /*maximize*/) {}
  // Makes the window a borderless window covering its monitor (on) or gives it back its frame,
  // size and place (off). False when the window system refuses.
  virtual bool set_full_screen(int /*index*/, bool /*on*/) { return false; }
  // Where `present` puts the picture in the client area (the rest is black); a width or height
  // of 0 means the whole client area. The rectangle may reach beyond the client area (cropped).
  virtual void set_picture_rect(int /*index*/, int /*x*/, int /*y*/, int /*width*/,
                                int /*height*/) {}
  // A picture laid over the client area at (x, y), width x height client pixels, above what the
  // window shows, the way another program's child window lies over it: the window shows it at
  // once without a present of the engine's picture, and keeps it until it is replaced or removed
  // (null pixels). The rectangle may reach beyond the client area (cropped).
  virtual void show_overlay(int /*index*/, const uint32_t* /*pixels*/, int /*width*/,
                            int /*height*/, int /*pitch_bytes*/, int /*x*/, int /*y*/) {}
  // Shapes a window: mask holds one byte per client pixel, non-zero where the window is.
  // A null mask gives back the plain rectangle. False when the shape cannot be applied.
  virtual bool set_window_shape(int /*index*/, const uint8_t* /*mask*/, int /*width*/,
                                int /*height*/) {
    return false;
  }
  // Shows or hides the strip that carries the menu bar over a full-screen window.
  virtual void show_menu_strip(bool /*visible*/) {}
  // The menu bar's picture (BGRA, width x height), drawn over the top of the client area; the
  // picture rectangle keeps the rest free while the window is not full screen. Null: none.
  virtual void present_strip(int /*index*/, const uint32_t* /*pixels*/, int /*width*/,
                             int /*height*/) {}

  // --- windows 1..3 and every window's frame (defaults: not available) -----------------------
  virtual void set_window_position(int /*index*/, int /*x*/, int /*y*/) {}  // client origin
  virtual void set_window_stacking(int /*index*/, Stacking /*stacking*/) {}
  virtual void minimize_window(int /*index*/) {}
  // Gives a minimised window back its place (the window's icon opened).
  virtual void restore_window(int /*index*/) {}
  virtual bool window_minimized(int /*index*/) { return false; }
  // Shown on the desktop (a minimised window still counts as shown).
  virtual bool window_visible(int /*index*/) { return false; }
  // Asks the desktop to draw the person's attention to the window `count` times.
  virtual void flash_window(int /*index*/, int /*count*/, int /*interval_ms*/) {}
  virtual void set_window_resizable(int /*index*/, bool /*resizable*/) {}
  // The frame around the client area: left and top widths (for the outer rectangle).
  virtual void window_frame(int /*index*/, int& left, int& top) { left = top = 0; }

  // --- popup menus: borderless always-on-top surfaces, one per open menu level (0..7) --------
  virtual bool open_popup(int /*slot*/, int /*screen_x*/, int /*screen_y*/, int /*width*/,
                          int /*height*/) {
    return false;
  }
  virtual void present_popup(int /*slot*/, const uint32_t* /*pixels*/, int /*width*/,
                             int /*height*/) {}
  virtual void close_popup(int /*slot*/) {}

  // --- the engine's own dialogs and controls (defaults: not available) -----------------------
  // One dialog window at a time, of the engine's drawing: a framed window that stays above
  // window 0, with text input (the input method) on while it is open. Its events carry the
  // window number kDialogWindow and are taken with dialog_events, never with poll_events.
  virtual bool dialog_windows() const { return false; }
  virtual bool open_dialog(std::string_view /*title_utf8*/, int /*width*/, int /*height*/) {
    return false;
  }
  virtual void present_dialog(const uint32_t* /*pixels*/, int /*width*/, int /*height*/) {}
  // Moves the dialog's pending events into `out`, waiting up to `wait_ms` for the first.
  virtual void dialog_events(std::vector<Event>& /*out*/, int /*wait_ms*/) {}
  virtual void close_dialog() {}
  // Text input for a window (or kDialogWindow): on, the window receives text_input and
  // text_editing events, and the input method places its candidates by the rectangle (client
  // pixels) of the field that takes the text.
  virtual void set_text_input(int /*window*/, bool /*on*/, int /*x*/, int /*y*/, int /*width*/,
                              int /*height*/) {}
  // A control of the engine's drawing laid over the client area at (x, y) (the text-entry box),
  // above the picture; null pixels remove it. Shown with the window's next present.
  virtual void present_control(int /*index*/, const uint32_t* /*pixels*/, int /*width*/,
                               int /*height*/, int /*x*/, int /*y*/) {}

  virtual std::optional<std::string> clipboard_text() = 0;
  virtual bool set_clipboard_text(std::string_view utf8) = 0;

  // Asks the person for text or a path; nothing when they cancel or the backend has no such
  // dialog (the SDL backend has none yet and answers as if cancelled).
  virtual std::optional<std::string> ask_text(const TextRequest& /*request*/) {
    return std::nullopt;
  }
  virtual std::optional<std::string> ask_path(const PathRequest& /*request*/) {
    return std::nullopt;
  }

  // The audio output (audio_device.h): a real device on SDL, the virtual-clock one headless.
  virtual AudioDevice& audio() = 0;

 protected:
  virtual BoxAnswer show_box(std::string_view caption, std::string_view text, BoxButtons buttons,
                             BoxIcon icon) = 0;
  virtual int show_dialog(std::string_view caption, std::string_view text,
                          std::span<const DialogButton> buttons, BoxIcon icon) = 0;

 private:
  MessageLanguage language_ = MessageLanguage::japanese;
};

struct InputScript;

struct HeadlessOptions {
  // Answers for message boxes, used in order; when they run out the box's first button is taken.
  std::vector<BoxAnswer> answers;
  // Answers for text and path dialogs, used in order; nothing stands for "cancelled". When they
  // run out a dialog is cancelled.
  std::vector<std::optional<std::string>> text_answers;
  DesktopInfo desktop;
  bool quiet_boxes = false;  // do not echo message boxes to stderr (tests)
  // The monitors; empty: one monitor of the desktop's size at (0, 0) whose work area leaves
  // 40 pixels for a panel at the bottom.
  std::vector<MonitorInfo> monitors;
  // Timed input steps (--input) played before each frame's sample; null: none.
  std::shared_ptr<const InputScript> input_script;
  // Called on each yield, on the yielding thread. A yield leaves the virtual clock alone, so
  // this is how a test acts at the exact point where the engine polls.
  std::function<void()> on_yield;
  // Where the headless mix goes as a WAV file (--audio-out); empty: nowhere.
  std::string audio_out;
};

std::unique_ptr<Platform> make_headless_platform(HeadlessOptions options = {});
// Returns null (with the reason in `error`) when no display can be opened.
std::unique_ptr<Platform> make_sdl_platform(std::string* error);

// Parses "yes", "no", "ok", "cancel" (or y/n), "edit" and "exit" (= ok) into an answer.
std::optional<BoxAnswer> parse_box_answer(std::string_view word);

}  // namespace kestro::platform

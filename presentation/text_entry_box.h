#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/text_field.h"

namespace kestro {

namespace platform {
class Platform;
struct Event;
}  // namespace platform
class ControlCanvas;

// The text-entry box of the system command: a one-line edit field of the engine's drawing over
// window 0's client area (the place and size the script gives, the system font, at most 256
// bytes), where the player types with the input method while the game runs on. A click in it
// or the script gives it the focus; the script takes the focus, sets and reads the text.
class TextEntryBox {
 public:
  static constexpr size_t kLimit = 256;      // bytes the field holds
  static constexpr size_t kReadLimit = 260;  // bytes a read gives

  void create(std::string_view sjis, int x, int y, int width, int height);
  void close();
  bool exists() const { return exists_; }
  void set_text(std::string_view sjis);
  std::string text() const;  // at most kReadLimit bytes
  void set_focus(bool focused);
  bool focused() const { return exists_ && focused_; }

  // An event of window 0 (typing, composition, edit keys, a click at a client position shifted
  // by the picture's offset): true when the box took it (keys while it has the focus, clicks on
  // it), so that the window does not see it as its own.
  bool handle(const platform::Event& e, platform::Platform& clipboard, int offset_x, int offset_y);

  // Brings what the window shows of the box up to date: draws it again when it changed, turns
  // the platform's text input on or off with the focus. `offset_y` is where the picture starts
  // in the client area (below a menu bar).
  void show(platform::Platform& platform, ControlCanvas& canvas, int offset_x, int offset_y);

 private:
  TextField field_{kLimit};
  bool exists_ = false;
  bool focused_ = false;
  bool changed_ = false;
  bool shown_ = false;     // the platform shows a picture of the box
  bool input_on_ = false;  // the platform's text input is on for the box
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  int scroll_x_ = 0;
};

}  // namespace kestro

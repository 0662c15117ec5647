#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "presentation/text_field.h"

namespace kestro {

class ControlCanvas;

// The input box and the edit dialog as the engine draws them: a caption, a prompt, one edit
// field (single or multi-line) and the OK (and Cancel) buttons, driven by the dialog window's
// events: typing and the input method's composition, the edit keys, Tab between the controls,
// Return and Escape, clicks.
class TextDialog {
 public:
  enum class Result { open, ok, cancel };
  enum class Focus { field, ok, cancel };

  explicit TextDialog(const platform::TextRequest& request);

  // The dialog's size in pixels, for the window.
  int width() const { return width_; }
  int height() const { return height_; }
  // One event of the dialog window; `clipboard` answers a paste (Control+V).
  Result handle(const platform::Event& e, platform::Platform& clipboard);
  void paint(ControlCanvas& canvas);
  const TextField& field() const { return field_; }
  Focus focus() const { return focus_; }
  // The field's rectangle (for the input method's candidate window).
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const {
      return px >= x && py >= y && px < x + width && py < y + height;
    }
  };
  Rect field_rect() const { return field_rect_; }
  void set_cancel_label(std::string sjis) { cancel_label_ = std::move(sjis); }

 private:
  Result press(Focus button);
  void place_caret(ControlCanvas* canvas, int x, int y);

  platform::TextRequest request_;
  TextField field_;
  Focus focus_ = Focus::field;
  std::vector<std::string> prompt_lines_;  // Shift-JIS
  int width_ = 0, height_ = 0;
  Rect field_rect_, ok_rect_, cancel_rect_;
  std::string cancel_label_ = "Cancel";
  int scroll_x_ = 0, scroll_line_ = 0;
  std::optional<std::pair<int, int>> pending_click_;  // placed with the next paint's metrics
};

// Shows the dialog modally in the platform's dialog window and returns the text (UTF-8) after OK,
// nothing after Cancel. Where the platform has no dialog window (a headless run) the platform's
// own answer is taken (--answers).
std::optional<std::string> run_text_dialog(platform::Platform& platform, ControlCanvas& canvas,
                                           const platform::TextRequest& request);

// The save-location and folder dialogs: the path typed into the same dialog, checked as the
// system dialogs check it (the folder of a file to save must exist, an existing file is replaced
// only after a Yes, a chosen folder must exist); asks again until the path passes or the person
// cancels. Headless: the platform's own answer.
std::optional<std::string> run_path_dialog(platform::Platform& platform, ControlCanvas& canvas,
                                           const platform::PathRequest& request);

}  // namespace kestro

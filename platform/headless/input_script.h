#pragma once
// Scripted input for headless runs: a text file of timed steps that drive the keyboard, mouse,
// wheel, joysticks, dropped files and message-box answers, so tests and bug reports can replay
// what a player did without a display.
//
//   # comment
//   10 key down A          (a letter, digit, name such as enter/escape/space/left, or a code)
//   12 key up 0x41
//   20 mouse move 100 200  (screen position; the headless window's client area starts at 0, 0)
//   21 mouse down left     (left, right or middle)
//   22 mouse up left
//   30 wheel -2            (notches; positive away from the user)
//   40 joystick 0 button 3 down
//   41 joystick 0 axis x 65535
//   50 drop some/file.png  (the rest of the line)
//   55 type Some words     (typed into the focused text field: the rest of the line)
//   60 answer yes          (the next message box's answer: yes, no, ok, cancel)
//   61 text Some words     (the next text or path dialog's answer: the rest of the line)
//   62 text-cancel         (the next text or path dialog is cancelled)
//
// The number is the frame at whose start the step happens; frames count from 1 and the steps of
// a file must not go back in time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kestro::platform {

class HeadlessPlatform;

struct InputStep {
  enum class Kind {
    key,
    cursor,
    button,
    wheel,
    joystick_button,
    joystick_axis,
    drop,
    type,
    answer,
    text_answer,
    text_cancel
  };
  uint64_t frame = 0;
  Kind kind = Kind::key;
  int a = 0, b = 0, c = 0;  // key: code; cursor: x, y; button: 1/2/4; wheel: delta;
                            // joystick: index, button number or axis (0 x, 1 y), axis value
  bool down = false;
  std::string text;  // drop: the path; type: the text; text_answer: the answer
  BoxAnswer answer = BoxAnswer::ok;
};

struct InputScript {
  std::vector<InputStep> steps;
};

// Parses an input script. False with "FILE:LINE: message" in `error` on the first bad line.
bool parse_input_script(std::string_view text, std::string_view file, InputScript& out,
                        std::string* error);

// Plays the steps of input scripts on a headless platform, frame by frame.
class InputPlayer {
 public:
  explicit InputPlayer(const InputScript& script) : script_(script) {}
  // Applies every step whose frame is at most `frame`.
  void apply(HeadlessPlatform& platform, uint64_t frame);
  bool finished() const { return next_ >= script_.steps.size(); }

 private:
  const InputScript& script_;
  size_t next_ = 0;
  std::vector<JoystickReading> joysticks_;
};

}  // namespace kestro::platform

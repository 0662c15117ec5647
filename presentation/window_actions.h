#pragma once
#include <functional>

namespace kestro {

// What the window command asks of the program that owns the windows (the engine), beyond the
// platform's own window calls.
struct WindowActions {
  // Window 0 enters (true) or leaves full screen: 0 when it already was so, else 1.
  std::function<int(bool)> set_full_screen;
  // Window n was created by a script; the program shows its layer set from now on.
  std::function<void(int)> window_created;
};

}  // namespace kestro

/*
 * Sends pointer moves and button presses to an X server over a display connection of its own. The
 * constructor opens the connection and asks for XTest; without both, move and button do nothing.
 */
#include "tests/x_input/x_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kestro::test {

namespace {
Display* as_display(void* d) {
  return static_cast<Display*>(d);
}
}  // namespace

XPointer::XPointer() {
  Display* d = XOpenDisplay(nullptr);
  display_ = d;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // The null test comes first because the query needs an open display.
  usable_ = d && XTestQueryExtension(d, &event_base, &error_base, &major, &minor);
}

XPointer::~XPointer() {
  // Tests the display, not usable_: a display without XTest was opened too.
  if (display_) XCloseDisplay(as_display(display_));
}

void XPointer::move(int screen_x, int screen_y) {
  if (!usable_) return;
  // Synced, so that the server has moved the pointer before the engine samples it.
  XTestFakeMotionEvent(as_display(display_), -1, screen_x, screen_y, CurrentTime);
  XSync(as_display(display_), False);
}

void XPointer::button(unsigned number, bool down) {
  if (!usable_) return;
  XTestFakeButtonEvent(as_display(display_), number, down ? True : False, CurrentTime);
  // Flushes the request and waits until the server has handled it.
  XSync(as_display(display_), False);
}

}  // namespace kestro::test

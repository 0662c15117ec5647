#pragma once
// The X display's pointer and buttons, moved and pressed through the XTest extension as a
// person's hand would. Xlib stays inside x_pointer.cpp: its macros (None, Bool, Status) break
// other headers.

namespace kestro::test {

class XPointer {
 public:
  XPointer();  // the display of $DISPLAY
  ~XPointer();
  XPointer(const XPointer&) = delete;
  XPointer& operator=(const XPointer&) = delete;

  // False without a display or without the XTest extension on it.
  bool usable() const { return usable_; }
  void move(int screen_x, int screen_y);
  void button(unsigned number, bool down);  // 1 left, 2 middle, 3 right

 private:
  void* display_ = nullptr;
  bool usable_ = false;
};

}  // namespace kestro::test

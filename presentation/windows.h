#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace kestro {

// One of the four window records. Window 0 is the main window; 1..3 are made by scripts.
struct WindowRecord {
  int32_t index = 0;
  int32_t requested_x = 0, requested_y = 0;
  int32_t width = 128, height = 128;  // the picture in game pixels
  int32_t opacity = 256;
  uint8_t show = 1;
  uint8_t close_mode =
      1;  // 0 raise the close request, 1 confirm, 2 end at once, 3 close only this window
  uint8_t maximize_allowed = 0;
  uint8_t minimize_allowed = 1;
  uint8_t maximize_box = 1;  // the frame shows a maximise box
  std::string title;         // Shift-JIS
  std::string menu_name;     // the menu node shown as the menu bar
  uint8_t composed = 0;
  bool has_window = false;
  uint8_t active = 0;
  int32_t mouse_x = 0, mouse_y = 0;  // in picture pixels
  // Windows 1..3: the menu bar's strip above the picture (0 or kMenuStripHeight); window 0
  // keeps its own in the presentation state.
  int32_t strip = 0;
  uint8_t mouse_outside = 1, mouse_far_outside = 1;
  std::array<uint8_t, 3> key_skip{1, 1, 1};
  uint8_t paint_pending = 0;
};

// Values that the window procedure sets and the scripts read (and clear) through system values.
struct WindowEventValues {
  int32_t menu_command = 0;
  int32_t menu_companion = 0;
  int32_t maximize_request = 0;  // window index + 1
  int32_t minimize_request = 0;
  uint8_t close_request = 0;
  int32_t caption_double_click = 0;
  int32_t last_key = 0;
  int32_t mouse_button = 0;  // 1 left, 2 right, 4 middle
  uint8_t mouse_moved = 0;   // 0x80
  int16_t wheel = 0;
  int32_t drag_move = 0;
};

// A width and height in pixels.
struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// Where one of windows 1..3 was on the desktop when window 0 went full screen: its client
// origin, its picture's size (the client area less the menu bar's strip) and its minimised state.
struct SavedPlacement {
  bool saved = false;
  int x = 0, y = 0, width = 0, height = 0;
  bool minimized = false;
  bool operator==(const SavedPlacement&) const = default;
};

enum class ScaleMode : uint8_t { none = 0, fit = 1, fill = 2, stretch = 3 };

// The main window's presentation: the monitor, the client area and where the picture sits in it.
struct PresentationState {
  // The monitor that holds the main window: its rectangle, work area and number.
  int screen_x = 0, screen_y = 0, screen_width = 0, screen_height = 0;
  int work_x = 0, work_y = 0, work_width = 0, work_height = 0;
  int monitor = 0;
  int client_width = 0, client_height = 0;
  int working_width = 0, working_height = 0;
  int offset_x = 0, offset_y = 0;  // picture offset in the client area
  bool full_screen = false;
  bool maximized = false;
  // Client and working sizes saved on maximising, and on entering full screen (0 otherwise).
  Size maximize_saved_client, maximize_saved_working;
  Size full_screen_saved_client, full_screen_saved_working;
  // Windows 1..3 that were shown, taken on entering full screen and given back on leaving
  // (entry 0 stays unused; nothing is saved while not full screen).
  std::array<SavedPlacement, 4> full_screen_placements{};
  // The menu bar's strip above the picture of a normal window (0 or kMenuStripHeight): the
  // client area is that much taller than the picture, which sits below it.
  int menu_strip = 0;
  ScaleMode scale_mode = ScaleMode::fit;
  bool smoothing = true;
};

// Height of the strip that carries the menu bar: above the picture in a normal window, over its
// top while the main window is full screen.
inline constexpr int kMenuStripHeight = 20;

struct Windows {
  std::array<WindowRecord, 4> records{};
  std::array<int32_t, 4> existence{-1, -1, -1, -1};  // 1 exists, -1 closed or never made
  WindowEventValues events;
  PresentationState presentation;
  bool resizable = false;  // the frame can be dragged to another size
  // Dragging the layer at this full path moves window 0 (the drag-move switch on).
  std::string drag_layer;
  bool drag_move_on = false;

  Windows() {
    for (int i = 0; i < 4; ++i) records[size_t(i)].index = i;
    records[0].maximize_allowed = 1;
  }
};

// Sizing rules of the main window, kept free of any window system so they can be tested.

// The client size after a resize of a normal (not maximised) main window: clipped to the
// screen, then the height follows the width or the width follows the height to keep the game's
// aspect ratio.
Size fit_client_to_aspect(Size client, Size game, Size screen);

// Edge codes of an interactive resize, as the window system numbers them.
enum class SizingEdge {
  left = 1,
  right = 2,
  top = 3,
  top_left = 4,
  top_right = 5,
  bottom = 6,
  bottom_left = 7,
  bottom_right = 8
};
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
};
// Adjusts the rectangle being dragged so that the client area keeps the game's aspect ratio.
Rect aspect_sizing(Rect outer, SizingEdge edge, Size game, Size frame_extra);

// The working size of the picture in a maximised or full-screen client area. A maximised
// window that is not full screen always fits.
Size fit_picture(Size game, Size client, Size screen, ScaleMode mode, bool maximized_window);

// The picture's top-left corner in the client area: centred, negative when it is cropped.
inline Size picture_offset(Size client, Size working) {
  return {(client.width - working.width) / 2, (client.height - working.height) / 2};
}

}  // namespace kestro

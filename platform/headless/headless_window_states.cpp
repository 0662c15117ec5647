// What the headless backend keeps of the window calls that have no pixels to show: titles,
// visibility, stacking, minimised state, attention requests, the menu-bar strip and popups, so
// that tests can read what the engine asked of the desktop.
#include <cstring>

#include "platform/headless/headless_platform.h"

namespace kestro::platform {

namespace {
// Guards the four-entry window arrays. The window calls below test it before they take the lock:
// on a bad index setters do nothing and queries answer false or a default state.
bool valid(int index) {
  return index >= 0 && index < 4;
}
// Copies width * height pixels as one block, so the rows must follow each other without padding. A
// null pointer or a size of zero or less gives an empty vector, which stands for "no picture".
// Widening to size_t before multiplying keeps a large size from overflowing int.
std::vector<uint32_t> copy_pixels(const uint32_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return {};
  return std::vector<uint32_t>(pixels, pixels + size_t(width) * size_t(height));
}
}  // namespace

void HeadlessPlatform::show_window(int index, bool visible) {
  if (!valid(index)) return;
  std::lock_guard lock(mutex_);
  states_[size_t(index)].visible = visible;
}

void HeadlessPlatform::set_window_title(int index, std::string_view title) {
  if (!valid(index)) return;
  std::lock_guard lock(mutex_);
  states_[size_t(index)].title = std::string(title);
}

void HeadlessPlatform::raise_window(int index) {
  if (!valid(index)) return;
  std::lock_guard lock(mutex_);
  states_[size_t(index)].raised = true;
  // A raised window cannot stay minimised. Unlike restore_window, this leaves visible as it was.
  states_[size_t(index)].minimized = false;
}

void HeadlessPlatform::present_control(int index, const uint32_t* pixels, int width, int height,
                                       int x, int y) {
  if (!valid(index)) return;
  std::lock_guard lock(mutex_);
  auto& s = states_[size_t(index)];
  s.control = copy_pixels(pixels, width, height);
  s.control_x = x;
  s.control_y = y;
  // The size follows the copy, not the arguments: a null picture passed as 64 x 16 removes the
  // control and records 0 x 0, so size and pixels agree.
  s.control_width = s.control.empty() ? 0 : width;
  s.control_height = s.control.empty() ? 0 : height;
}

void HeadlessPlatform::set_text_input(int window, bool on, int, int, int, int) {
  if (!valid(window)) return;
  std::lock_guard lock(mutex_);
  states_[size_t(window)].text_input = on;
}

void HeadlessPlatform::present_strip(int index, const uint32_t* pixels, int width, int height) {
  if (!valid(index)) return;
  std::lock_guard lock(mutex_);
  auto& s = states_[size_t(index)];
  s.strip = copy_pixels(pixels, width, height);
  s.strip_width = s.strip.empty() ? 0 : width;
  s.strip_height = s.strip.empty() ? 0 : height;
}

void HeadlessPlatform::set_window_position(int index, int x, int y) {
  if (!valid(index)) return;
  std::lock_guard lock(mutex_);
  // The place is kept in windows_, not in states_, so window_state does not report it. No event is
  // posted.
  windows_[size_t(index)].x = x;
  windows_[size_t(index)].y = y;
}

void HeadlessPlatform::set_window_stacking(int index, Stacking stacking) {
  if (!valid(index)) return;
  std::lock_guard lock(mutex_);
  states_[size_t(index)].stacking = stacking;
  // Counts calls, not differences: setting the same stacking twice adds 2.
  ++states_[size_t(index)].stacking_changes;
}

void HeadlessPlatform::minimize_window(int index) {
  if (!valid(index)) return;
  std::lock_guard lock(mutex_);
  states_[size_t(index)].minimized = true;
}

void HeadlessPlatform::restore_window(int index) {
  if (!valid(index)) return;
  std::lock_guard lock(mutex_);
  states_[size_t(index)].minimized = false;
  // Restoring also shows a window that was hidden.
  states_[size_t(index)].visible = true;
}

bool HeadlessPlatform::window_minimized(int index) {
  if (!valid(index)) return false;
  std::lock_guard lock(mutex_);
  // The setters record state for an index even when no window exists there, so existence is
  // checked here. window_state returns the record without that check.
  return window_exists_[size_t(index)] && states_[size_t(index)].minimized;
}

bool HeadlessPlatform::window_visible(int index) {
  if (!valid(index)) return false;
  std::lock_guard lock(mutex_);
  return window_exists_[size_t(index)] && states_[size_t(index)].visible;
}

void HeadlessPlatform::flash_window(int index, int count, int interval_ms) {
  if (!valid(index)) return;
  std::lock_guard lock(mutex_);
  // Counts add up while the interval is replaced: 3 flashes at 500 ms, then 2 at 200 ms, leave 5
  // and 200.
  states_[size_t(index)].flashes += count;
  states_[size_t(index)].flash_interval = interval_ms;
}

void HeadlessPlatform::set_window_resizable(int index, bool resizable) {
  if (!valid(index)) return;
  std::lock_guard lock(mutex_);
  states_[size_t(index)].resizable = resizable;
}

HeadlessPlatform::WindowState HeadlessPlatform::window_state(int index) const {
  if (!valid(index)) return {};
  std::lock_guard lock(mutex_);
  // The copy is made while the lock is held, so the caller can read it freely afterwards.
  return states_[size_t(index)];
}

bool HeadlessPlatform::window_exists(int index) const {
  if (!valid(index)) return false;
  std::lock_guard lock(mutex_);
  return window_exists_[size_t(index)];
}

bool HeadlessPlatform::open_popup(int slot, int x, int y, int width, int height) {
  if (slot < 0 || slot >= 8 || width <= 0 || height <= 0) return false;
  std::lock_guard lock(mutex_);
  // Replaces whatever the slot held; the picture stays empty until present_popup.
  popups_[size_t(slot)] = Popup{true, x, y, width, height, {}};
  return true;
}

void HeadlessPlatform::present_popup(int slot, const uint32_t* pixels, int width, int height) {
  if (slot < 0 || slot >= 8) return;
  std::lock_guard lock(mutex_);
  // A picture for a closed slot is dropped. The popup keeps the size it was opened with.
  if (popups_[size_t(slot)].open) popups_[size_t(slot)].pixels = copy_pixels(pixels, width, height);
}

void HeadlessPlatform::close_popup(int slot) {
  if (slot < 0 || slot >= 8) return;
  std::lock_guard lock(mutex_);
  // Resets place, size and pixels too, so closing a closed slot changes nothing.
  popups_[size_t(slot)] = Popup{};
}

HeadlessPlatform::Popup HeadlessPlatform::popup(int slot) const {
  if (slot < 0 || slot >= 8) return {};
  std::lock_guard lock(mutex_);
  return popups_[size_t(slot)];
}

}  // namespace kestro::platform

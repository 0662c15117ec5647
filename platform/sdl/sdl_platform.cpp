#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/sdl/vk_map.h"

namespace kestro::platform {
namespace {

struct SdlWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int tex_w = 0, tex_h = 0;
  // A frame presented from another thread waits here until the main thread's pump shows it.
  std::vector<uint32_t> staged;
  int staged_w = 0, staged_h = 0;
  bool has_staged = false;
  std::vector<uint8_t> presented;  // what the window showed last, with read-back on
  int presented_w = 0, presented_h = 0;
  SDL_Rect picture{0, 0, 0, 0};  // where the picture goes in the client area; w 0: everywhere
  // The overlay (a movie laid over the client area): its texture and place in client pixels, and
  // the pixels of one shown from another thread, until the main thread's pump uploads them.
  SDL_Texture* overlay = nullptr;
  int overlay_w = 0, overlay_h = 0;
  SDL_Rect overlay_rect{0, 0, 0, 0};  // w 0: none
  std::vector<uint32_t> staged_overlay;
  SDL_Rect staged_overlay_rect{0, 0, 0, 0};
  bool has_staged_overlay = false;
  SDL_Rect normal{0, 0, 0, 0};  // place and size before full screen
  bool maximized = false;       // the engine was told of the maximise
  std::vector<uint32_t> strip;  // the menu bar's picture, drawn over the top of the client area
  int strip_w = 0, strip_h = 0;
  SDL_Texture* strip_texture = nullptr;
  bool strip_changed = false;
  // A control of the engine's drawing (the text-entry box) over the client area.
  std::vector<uint32_t> control;
  SDL_Rect control_rect{0, 0, 0, 0};  // w 0: none
  SDL_Texture* control_texture = nullptr;
  bool control_changed = false;
  bool has_staged_control = false;  // changed on another thread: the pump shows it
};

// The dialog window of the engine's drawing (the input box, the edit dialog).
struct SdlDialog {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int tex_w = 0, tex_h = 0;
};

// A popup menu level: a borderless window that stays above the others and takes no focus.
struct SdlPopup {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int tex_w = 0, tex_h = 0;
};

class SdlPlatform final : public Platform {
 public:
  SdlPlatform()
      : main_thread_(std::this_thread::get_id()), start_(std::chrono::steady_clock::now()) {}
  ~SdlPlatform() override {
    audio_.reset();
    for (auto* j : joysticks_) SDL_JoystickClose(j);
    if (cursor_) SDL_FreeCursor(cursor_);
    for (int i = 0; i < 4; ++i) destroy_window(i);
    for (int i = 0; i < int(popups_.size()); ++i) close_popup(i);
    close_dialog();
    // SDL counts the users of each subsystem: quitting only ours keeps another platform in the
    // same process (a second engine, a test) working.
    if (subsystems_ != 0) SDL_QuitSubSystem(subsystems_);
  }

  bool init(std::string* error) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      if (error) *error = SDL_GetError();
      return false;
    }
    subsystems_ = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
    wake_event_ = SDL_RegisterEvents(1);
    // The joystick count is fixed at start-up: a joystick plugged in later is not seen.
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) {
      subsystems_ |= SDL_INIT_JOYSTICK;
      for (int i = 0; i < SDL_NumJoysticks() && joysticks_.size() < 16; ++i)
        if (SDL_Joystick* j = SDL_JoystickOpen(i)) joysticks_.push_back(j);
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    // Text input (and with it the input method) is on only while an engine's field takes text,
    // so the input method never stands between the player's keys and the game.
    SDL_StopTextInput();
    return true;
  }

  const char* backend_name() const override { return "sdl"; }
  bool is_headless() const override { return false; }

  uint32_t now_ms() override {
    auto d = std::chrono::steady_clock::now() - start_;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  }
  void sleep_ms(uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  void yield() override { std::this_thread::yield(); }
  void idle_wait() override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

  DesktopInfo desktop() override {
    DesktopInfo info;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      info.width = mode.w;
      info.height = mode.h;
      info.bits_per_pixel = int(SDL_BITSPERPIXEL(mode.format));
      if (info.bits_per_pixel == 24) info.bits_per_pixel = 32;
      info.refresh_hz = mode.refresh_rate;
    }
    return info;
  }

  BoxAnswer show_box(std::string_view caption, std::string_view text, BoxButtons buttons,
                     BoxIcon icon) override {
    std::string cap(caption), msg(text);
    std::vector<SDL_MessageBoxButtonData> b;
    auto add = [&](BoxAnswer a, const char* label, Uint32 flags) {
      b.push_back({flags, int(a), label});
    };
    switch (buttons) {
      case BoxButtons::ok:
        add(BoxAnswer::ok, "OK",
            SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
        break;
      case BoxButtons::ok_cancel:
        add(BoxAnswer::ok, "OK", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
        add(BoxAnswer::cancel, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
        break;
      case BoxButtons::yes_no:
        add(BoxAnswer::yes, "Yes", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
        add(BoxAnswer::no, "No", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
        break;
      case BoxButtons::yes_no_cancel:
        add(BoxAnswer::yes, "Yes", SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
        add(BoxAnswer::no, "No", 0);
        add(BoxAnswer::cancel, "Cancel", SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
        break;
    }
    Uint32 flags = icon == BoxIcon::error     ? SDL_MESSAGEBOX_ERROR
                   : icon == BoxIcon::warning ? SDL_MESSAGEBOX_WARNING
                                              : SDL_MESSAGEBOX_INFORMATION;
    SDL_MessageBoxData data{flags,         nullptr,  cap.c_str(), msg.c_str(),
                            int(b.size()), b.data(), nullptr};
    int hit = -1;
    // No box could be shown, or it was closed: take the escape button.
    if (SDL_ShowMessageBox(&data, &hit) != 0 || hit < 0) return BoxAnswer(b.back().buttonid);
    return BoxAnswer(hit);
  }

  int show_dialog(std::string_view caption, std::string_view text,
                  std::span<const DialogButton> buttons, BoxIcon icon) override {
    if (buttons.empty()) return -1;
    std::string cap(caption), msg(text);
    // SDL's boxes have no mnemonics: "&E" is shown as "E".
    std::vector<std::string> labels;
    for (const auto& b : buttons) {
      std::string l;
      for (char c : b.label)
        if (c != '&') l += c;
      labels.push_back(std::move(l));
    }
    std::vector<SDL_MessageBoxButtonData> b;
    int escape_id = buttons.back().id;
    for (size_t i = 0; i < buttons.size(); ++i) {
      Uint32 flags = 0;
      if (buttons[i].return_default) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
      if (buttons[i].escape_default) {
        flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        escape_id = buttons[i].id;
      }
      b.push_back({flags, buttons[i].id, labels[i].c_str()});
    }
    Uint32 flags = icon == BoxIcon::error     ? SDL_MESSAGEBOX_ERROR
                   : icon == BoxIcon::warning ? SDL_MESSAGEBOX_WARNING
                                              : SDL_MESSAGEBOX_INFORMATION;
    SDL_MessageBoxData data{flags,         nullptr,  cap.c_str(), msg.c_str(),
                            int(b.size()), b.data(), nullptr};
    int hit = -1;
    if (SDL_ShowMessageBox(&data, &hit) != 0 || hit < 0) return escape_id;
    return hit;
  }

  bool create_window(const WindowDesc& d) override {
    if (d.index < 0 || d.index >= 4) return false;
    destroy_window(d.index);
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (!d.visible) flags |= SDL_WINDOW_HIDDEN;
    if (d.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (d.borderless) flags |= SDL_WINDOW_BORDERLESS;
    auto& w = windows_[d.index];
    w.window = SDL_CreateWindow(
        d.title_utf8.c_str(), d.positioned ? d.x : int(SDL_WINDOWPOS_CENTERED),
        d.positioned ? d.y : int(SDL_WINDOWPOS_CENTERED), d.width, d.height, flags);
    if (!w.window) return false;
    w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED);
    if (!w.renderer) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    if (!w.renderer) {
      destroy_window(d.index);
      return false;
    }
    return true;
  }

  void destroy_window(int i) override {
    if (i < 0 || i >= 4) return;
    auto& w = windows_[i];
    if (w.overlay) SDL_DestroyTexture(w.overlay);
    if (w.strip_texture) SDL_DestroyTexture(w.strip_texture);
    if (w.control_texture) SDL_DestroyTexture(w.control_texture);
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    w = SdlWindow{};
  }

  void show_window(int i, bool visible) override {
    if (auto* w = window(i)) visible ? SDL_ShowWindow(w) : SDL_HideWindow(w);
  }
  void set_window_title(int i, std::string_view title) override {
    if (auto* w = window(i)) SDL_SetWindowTitle(w, std::string(title).c_str());
  }
  void raise_window(int i) override {
    if (auto* w = window(i)) {
      SDL_RestoreWindow(w);
      SDL_RaiseWindow(w);
    }
  }

  void set_window_size(int i, int w, int h) override {
    if (auto* win = window(i)) SDL_SetWindowSize(win, w, h);
  }

  void present(int i, const uint32_t* pixels, int width, int height, int pitch) override {
    if (i < 0 || i >= 4 || !windows_[i].window || width <= 0 || height <= 0) return;
    if (std::this_thread::get_id() == main_thread_) {
      std::lock_guard lock(stage_mutex_);
      draw(windows_[i], pixels, width, height, pitch, read_back_);
      return;
    }
    std::lock_guard lock(stage_mutex_);
    auto& w = windows_[i];
    w.staged.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y)
      std::memcpy(&w.staged[size_t(y) * width],
                  reinterpret_cast<const uint8_t*>(pixels) + size_t(y) * pitch, size_t(width) * 4);
    w.staged_w = width;
    w.staged_h = height;
    w.has_staged = true;
  }

  size_t poll_events(std::vector<Event>& out) override {
    size_t before = out.size();
    {
      std::lock_guard lock(stage_mutex_);
      for (auto& w : windows_) {
        if (w.has_staged_overlay) {
          const SDL_Rect& r = w.staged_overlay_rect;
          upload_overlay(w, w.staged_overlay.empty() ? nullptr : w.staged_overlay.data(), r.w, r.h,
                         r.w * 4, r.x, r.y);
          w.has_staged_overlay = false;
          if (!w.has_staged) render(w, read_back_);
        }
        if (w.has_staged) {
          draw(w, w.staged.data(), w.staged_w, w.staged_h, w.staged_w * 4, read_back_);
          w.has_staged = false;
        } else if (w.has_staged_control) {
          render(w, read_back_);
        }
        w.has_staged_control = false;
      }
      out.insert(out.end(), posted_.begin(), posted_.end());
      posted_.clear();
    }
    take_sdl_events();
    std::lock_guard lock(event_mutex_);
    out.insert(out.end(), main_events_.begin(), main_events_.end());
    main_events_.clear();
    return out.size() - before;
  }

  void post_event(const Event& event) override {
    {
      std::lock_guard lock(stage_mutex_);
      posted_.push_back(event);
    }
    if (wake_event_ != Uint32(-1)) {
      SDL_Event e{};
      e.type = wake_event_;
      SDL_PushEvent(&e);
    }
  }

  void sample_input(InputSnapshot& out) override {
    out.keys.fill(0);
    int n = 0;
    const Uint8* state = SDL_GetKeyboardState(&n);
    for (int sc = 0; sc < n; ++sc)
      if (state[sc])
        if (int vk = vk_from_scancode(SDL_Scancode(sc))) out.keys[size_t(vk)] = 0x80;
    // The generic shift, control and alt keys are down when either side is.
    for (auto [generic, left, right] :
         {std::array<int, 3>{16, 160, 161}, {17, 162, 163}, {18, 164, 165}})
      if (out.keys[size_t(left)] || out.keys[size_t(right)]) out.keys[size_t(generic)] = 0x80;
    Uint32 buttons = SDL_GetGlobalMouseState(&out.cursor_x, &out.cursor_y);
    if (buttons & SDL_BUTTON_LMASK) out.keys[1] = 0x80;
    if (buttons & SDL_BUTTON_RMASK) out.keys[2] = 0x80;
    if (buttons & SDL_BUTTON_MMASK) out.keys[4] = 0x80;
    if (buttons & SDL_BUTTON_X1MASK) out.keys[5] = 0x80;
    if (buttons & SDL_BUTTON_X2MASK) out.keys[6] = 0x80;
  }

  bool window_placement(int index, WindowPlacement& out) override {
    SDL_Window* w = window(index);
    if (!w) return false;
    SDL_GetWindowPosition(w, &out.x, &out.y);
    SDL_GetWindowSize(w, &out.client_width, &out.client_height);
    return true;
  }

  int joystick_count() override { return int(joysticks_.size()); }

  bool read_joystick(int index, JoystickReading& out) override {
    if (index < 0 || size_t(index) >= joysticks_.size()) return false;
    SDL_Joystick* j = joysticks_[size_t(index)];
    if (!SDL_JoystickGetAttached(j)) return false;
    SDL_JoystickUpdate();
    // SDL axes are -32768..32767; the engine's readings are 0..65535 with the centre at 0x7FFF.
    out.x = uint32_t(int(SDL_JoystickGetAxis(j, 0)) + 32767);
    out.y = uint32_t(int(SDL_JoystickGetAxis(j, 1)) + 32767);
    out.buttons = 0;
    for (int b = 0; b < std::min(32, SDL_JoystickNumButtons(j)); ++b)
      if (SDL_JoystickGetButton(j, b)) out.buttons |= 1u << b;
    return true;
  }

  void show_cursor(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

  void warp_cursor(int index, int x, int y) override {
    if (SDL_Window* w = window(index)) SDL_WarpMouseInWindow(w, x, y);
  }

  void set_cursor_shape(int shape) override {
    static constexpr SDL_SystemCursor kShapes[] = {
        SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_IBEAM,  SDL_SYSTEM_CURSOR_WAIT,
        SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_SIZENWSE,
        SDL_SYSTEM_CURSOR_SIZENESW,  SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_SIZENS,
        SDL_SYSTEM_CURSOR_SIZEALL,   SDL_SYSTEM_CURSOR_NO,     SDL_SYSTEM_CURSOR_HAND,
        SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW};
    SDL_SystemCursor id =
        shape >= 0 && shape < int(std::size(kShapes)) ? kShapes[shape] : SDL_SYSTEM_CURSOR_ARROW;
    replace_cursor(SDL_CreateSystemCursor(id));
  }

  bool set_cursor_image(const uint8_t* bgra, int width, int height, int hot_x, int hot_y) override {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bgra), width, height,
                                                        32, width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return false;
    SDL_Cursor* c = SDL_CreateColorCursor(s, hot_x, hot_y);
    SDL_FreeSurface(s);
    if (!c) return false;
    replace_cursor(c);
    return true;
  }

  bool window_monitor(int index, MonitorInfo& out) override {
    SDL_Window* w = window(index);
    if (!w) return false;
    // SDL picks the display that holds the window's centre, else the nearest one.
    const int display = SDL_GetWindowDisplayIndex(w);
    SDL_Rect bounds, usable;
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return false;
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) usable = bounds;
    out = {display, bounds.x, bounds.y, bounds.w, bounds.h, usable.x, usable.y, usable.w, usable.h};
    return true;
  }

  void maximize_window(int index, bool maximize) override {
    SDL_Window* w = window(index);
    if (!w) return;
    if (maximize)
      SDL_MaximizeWindow(w);
    else if (SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED)
      SDL_RestoreWindow(w);
  }

  bool set_full_screen(int index, bool on) override {
    SDL_Window* w = window(index);
    if (!w) return false;
    // A borderless window of the desktop's mode on the window's display: the display mode the
    // player chose is never changed, so nothing has to be put back on other programs' windows.
    SdlWindow& sw = windows_[size_t(index)];
    if (on) {
      SDL_GetWindowPosition(w, &sw.normal.x, &sw.normal.y);
      SDL_GetWindowSize(w, &sw.normal.w, &sw.normal.h);
    }
    if (SDL_SetWindowFullscreen(w, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return false;
    // Not every window manager (or none at all) gives the old size back by itself.
    if (!on && sw.normal.w > 0 && sw.normal.h > 0) {
      SDL_SetWindowSize(w, sw.normal.w, sw.normal.h);
      SDL_SetWindowPosition(w, sw.normal.x, sw.normal.y);
    }
    return true;
  }

  void set_picture_rect(int index, int x, int y, int width, int height) override {
    if (index < 0 || index >= 4) return;
    std::lock_guard lock(stage_mutex_);
    windows_[size_t(index)].picture = {x, y, width, height};
  }

  void show_overlay(int index, const uint32_t* pixels, int width, int height, int pitch, int x,
                    int y) override {
    if (index < 0 || index >= 4 || !windows_[size_t(index)].window) return;
    if (!pixels || width <= 0 || height <= 0) pixels = nullptr, width = height = 0;
    std::lock_guard lock(stage_mutex_);
    auto& w = windows_[size_t(index)];
    if (std::this_thread::get_id() == main_thread_) {
      upload_overlay(w, pixels, width, height, pitch, x, y);
      render(w, read_back_);
      return;
    }
    w.staged_overlay.resize(size_t(width) * size_t(height));
    for (int row = 0; row < height; ++row)
      std::memcpy(&w.staged_overlay[size_t(row) * size_t(width)],
                  reinterpret_cast<const uint8_t*>(pixels) + size_t(row) * size_t(pitch),
                  size_t(width) * 4);
    w.staged_overlay_rect = {x, y, width, height};
    w.has_staged_overlay = true;
  }

  bool set_window_shape(int index, const uint8_t* mask, int width, int height) override {
    if (index < 0 || index >= 4 || !windows_[size_t(index)].window) return false;
    auto& w = windows_[size_t(index)];
    if (!SDL_IsShapedWindow(w.window)) {
      if (!mask) return true;  // already a plain rectangle
      if (!make_shaped(w)) return false;
    }
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w.window, &ww, &wh);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, ww, wh, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
    for (int y = 0; y < wh; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                              size_t(y) * size_t(surface->pitch));
      for (int x = 0; x < ww; ++x) {
        const bool inside =
            !mask || (x < width && y < height && mask[size_t(y) * size_t(width) + size_t(x)]);
        row[x] = inside ? 0xFF000000u : 0;
      }
    }
    SDL_WindowShapeMode mode;
    mode.mode = ShapeModeBinarizeAlpha;
    mode.parameters.binarizationCutoff = 1;
    const int rc = SDL_SetWindowShape(w.window, surface, &mode);
    SDL_FreeSurface(surface);
    return rc == 0;
  }

  void present_strip(int index, const uint32_t* pixels, int width, int height) override {
    if (index < 0 || index >= 4) return;
    std::lock_guard lock(stage_mutex_);
    auto& w = windows_[size_t(index)];
    if (!pixels || width <= 0 || height <= 0) {
      w.strip.clear();
      w.strip_w = w.strip_h = 0;
      return;
    }
    w.strip.assign(pixels, pixels + size_t(width) * size_t(height));
    w.strip_w = width;
    w.strip_h = height;
    w.strip_changed = true;
  }

  void set_window_position(int index, int x, int y) override {
    if (SDL_Window* w = window(index)) SDL_SetWindowPosition(w, x, y);
  }

  void set_window_stacking(int index, Stacking stacking) override {
    SDL_Window* w = window(index);
    if (!w) return;
    // SDL knows "always on top" and raising; putting a window at the bottom or behind the main
    // window is the window manager's business and is left to it.
    SDL_SetWindowAlwaysOnTop(w, stacking == Stacking::topmost ? SDL_TRUE : SDL_FALSE);
    if (stacking == Stacking::top) SDL_RaiseWindow(w);
  }

  void minimize_window(int index) override {
    if (SDL_Window* w = window(index)) SDL_MinimizeWindow(w);
  }
  void restore_window(int index) override {
    if (SDL_Window* w = window(index)) SDL_RestoreWindow(w);
  }
  bool window_minimized(int index) override {
    SDL_Window* w = window(index);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED);
  }
  bool window_visible(int index) override {
    SDL_Window* w = window(index);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN);
  }
  void flash_window(int index, int count, int /*interval_ms*/) override {
    // SDL asks the desktop for attention once; the desktop decides how often it blinks.
    if (SDL_Window* w = window(index))
      SDL_FlashWindow(w, count > 0 ? SDL_FLASH_UNTIL_FOCUSED : SDL_FLASH_CANCEL);
  }
  void set_window_resizable(int index, bool resizable) override {
    if (SDL_Window* w = window(index)) SDL_SetWindowResizable(w, resizable ? SDL_TRUE : SDL_FALSE);
  }
  void window_frame(int index, int& left, int& top) override {
    left = top = 0;
    int bottom = 0, right = 0;
    if (SDL_Window* w = window(index)) SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right);
  }

  bool open_popup(int slot, int x, int y, int width, int height) override {
    if (slot < 0 || slot >= int(popups_.size()) || width <= 0 || height <= 0) return false;
    close_popup(slot);
    if (!any_popup_open()) {
      SDL_Window* focus = SDL_GetKeyboardFocus();
      focus_before_popup_ = focus ? index_of(SDL_GetWindowID(focus)) : -1;
    }
    SdlPopup& p = popups_[size_t(slot)];
    p.window = SDL_CreateWindow("", x, y, width, height,
                                SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                    SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_POPUP_MENU);
    if (!p.window) return false;
    p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_SOFTWARE);
    if (!p.renderer) {
      close_popup(slot);
      return false;
    }
    return true;
  }

  void present_popup(int slot, const uint32_t* pixels, int width, int height) override {
    if (slot < 0 || slot >= int(popups_.size()) || !pixels) return;
    SdlPopup& p = popups_[size_t(slot)];
    if (!p.renderer) return;
    if (!p.texture || p.tex_w != width || p.tex_h != height) {
      if (p.texture) SDL_DestroyTexture(p.texture);
      p.texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, width, height);
      p.tex_w = width;
      p.tex_h = height;
      if (!p.texture) return;
    }
    SDL_UpdateTexture(p.texture, nullptr, pixels, width * 4);
    SDL_RenderClear(p.renderer);
    SDL_RenderCopy(p.renderer, p.texture, nullptr, nullptr);
    SDL_RenderPresent(p.renderer);
  }

  void close_popup(int slot) override {
    if (slot < 0 || slot >= int(popups_.size())) return;
    SdlPopup& p = popups_[size_t(slot)];
    if (p.texture) SDL_DestroyTexture(p.texture);
    if (p.renderer) SDL_DestroyRenderer(p.renderer);
    if (p.window) SDL_DestroyWindow(p.window);
    p = SdlPopup{};
    // Without a window manager SDL gives every window it shows the focus, popups too, and a
    // destroyed one leaves the focus nowhere: the window that had it gets it back, or the game
    // would stay paused as inactive. Under a window manager the popups never take it.
    if (!any_popup_open() && focus_before_popup_ >= 0) {
      if (!SDL_GetKeyboardFocus())
        if (SDL_Window* w = window(focus_before_popup_)) SDL_SetWindowInputFocus(w);
      focus_before_popup_ = -1;
    }
  }
  bool any_popup_open() const {
    for (const SdlPopup& p : popups_)
      if (p.window) return true;
    return false;
  }

  // --- the engine's dialog window and controls --------------------------------------------------
  bool dialog_windows() const override { return true; }

  bool open_dialog(std::string_view title, int width, int height) override {
    close_dialog();
    if (width <= 0 || height <= 0) return false;
    // Centred on window 0's display, above it, and kept above it while open.
    int x = int(SDL_WINDOWPOS_CENTERED), y = int(SDL_WINDOWPOS_CENTERED);
    if (SDL_Window* main = window(0)) {
      const int display = SDL_GetWindowDisplayIndex(main);
      if (display >= 0) x = y = int(SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }
    dialog_.window = SDL_CreateWindow(std::string(title).c_str(), x, y, width, height,
                                      SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!dialog_.window) return false;
    dialog_.renderer = SDL_CreateRenderer(dialog_.window, -1, SDL_RENDERER_SOFTWARE);
    if (!dialog_.renderer) {
      close_dialog();
      return false;
    }
    if (SDL_Window* main = window(0)) SDL_SetWindowModalFor(dialog_.window, main);
    SDL_RaiseWindow(dialog_.window);
    return true;
  }

  void present_dialog(const uint32_t* pixels, int width, int height) override {
    if (!dialog_.renderer || !pixels || width <= 0 || height <= 0) return;
    if (!dialog_.texture || dialog_.tex_w != width || dialog_.tex_h != height) {
      if (dialog_.texture) SDL_DestroyTexture(dialog_.texture);
      dialog_.texture = SDL_CreateTexture(dialog_.renderer, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_STREAMING, width, height);
      dialog_.tex_w = width;
      dialog_.tex_h = height;
      if (!dialog_.texture) return;
    }
    SDL_UpdateTexture(dialog_.texture, nullptr, pixels, width * 4);
    render_dialog();
  }

  void dialog_events(std::vector<Event>& out, int wait_ms) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
      take_sdl_events();
      {
        std::lock_guard lock(event_mutex_);
        if (!dialog_events_.empty()) {
          out.insert(out.end(), dialog_events_.begin(), dialog_events_.end());
          dialog_events_.clear();
          return;
        }
      }
      if (std::chrono::steady_clock::now() >= until) return;
      SDL_WaitEventTimeout(nullptr, 10);
    }
  }

  void close_dialog() override {
    if (dialog_.texture) SDL_DestroyTexture(dialog_.texture);
    if (dialog_.renderer) SDL_DestroyRenderer(dialog_.renderer);
    if (dialog_.window) SDL_DestroyWindow(dialog_.window);
    dialog_ = SdlDialog{};
    std::lock_guard lock(event_mutex_);
    dialog_events_.clear();
  }

  void set_text_input(int index, bool on, int x, int y, int width, int height) override {
    if (index < 0 || index > kDialogWindow) return;
    const unsigned bit = 1u << index;
    text_input_ = on ? text_input_ | bit : text_input_ & ~bit;
    if (on) {
      SDL_Rect r{x, y, width, height};
      SDL_SetTextInputRect(&r);
    }
    if (text_input_ && !SDL_IsTextInputActive()) SDL_StartTextInput();
    if (!text_input_ && SDL_IsTextInputActive()) SDL_StopTextInput();
  }

  void present_control(int index, const uint32_t* pixels, int width, int height, int x,
                       int y) override {
    if (index < 0 || index >= 4) return;
    std::lock_guard lock(stage_mutex_);
    auto& w = windows_[size_t(index)];
    if (!pixels || width <= 0 || height <= 0) {
      w.control.clear();
      w.control_rect = {0, 0, 0, 0};
    } else {
      w.control.assign(pixels, pixels + size_t(width) * size_t(height));
      w.control_rect = {x, y, width, height};
      w.control_changed = true;
    }
    // Shown at once over the last picture, as a child window repaints itself.
    if (std::this_thread::get_id() == main_thread_)
      render(w, read_back_);
    else
      w.has_staged_control = true;
  }

  std::optional<std::string> clipboard_text() override {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* t = SDL_GetClipboardText();
    if (!t) return std::nullopt;
    std::string s(t);
    SDL_free(t);
    return s;
  }
  bool set_clipboard_text(std::string_view utf8) override {
    return SDL_SetClipboardText(std::string(utf8).c_str()) == 0;
  }

  AudioDevice& audio() override { return *audio_; }

 private:
  Uint32 subsystems_ = 0;  // the subsystems this platform initialised
  SDL_Window* window(int i) { return i >= 0 && i < 4 ? windows_[i].window : nullptr; }
  int index_of(Uint32 id) {
    for (int i = 0; i < 4; ++i)
      if (windows_[i].window && SDL_GetWindowID(windows_[i].window) == id) return i;
    return -1;
  }

  void set_read_back(bool on) override { read_back_ = on; }
  bool read_presented(int i, std::vector<uint8_t>& bgra, int& width, int& height) override {
    std::lock_guard lock(stage_mutex_);
    if (i < 0 || i >= 4 || windows_[i].presented.empty()) return false;
    bgra = windows_[i].presented;
    width = windows_[i].presented_w;
    height = windows_[i].presented_h;
    return true;
  }

  void render_dialog() {
    if (!dialog_.renderer) return;
    SDL_RenderClear(dialog_.renderer);
    if (dialog_.texture) SDL_RenderCopy(dialog_.renderer, dialog_.texture, nullptr, nullptr);
    SDL_RenderPresent(dialog_.renderer);
  }

  // The window number of an SDL window id: 0..3, kDialogWindow, or -1.
  int event_window(Uint32 id) {
    if (dialog_.window && SDL_GetWindowID(dialog_.window) == id) return kDialogWindow;
    return index_of(id);
  }

  // Takes SDL's pending events into the main queue and the dialog's queue. Both the pump and a
  // dialog's loop (which may run on the game thread) come here, one at a time.
  void take_sdl_events() {
    std::lock_guard lock(event_mutex_);
    SDL_Event e;
    while (SDL_PollEvent(&e)) translate(e);
  }

  void translate(const SDL_Event& e) {
    auto& out = main_events_;
    auto queue = [&](int idx) -> std::vector<Event>& {
      return idx == kDialogWindow ? dialog_events_ : main_events_;
    };
    if (e.type == SDL_QUIT) {
      out.push_back({Event::Type::quit});
      if (dialog_.window) dialog_events_.push_back({Event::Type::close_request, kDialogWindow});
    } else if (e.type == SDL_KEYDOWN) {
      const int idx = event_window(e.key.windowID);
      const int vk = vk_from_scancode(e.key.keysym.scancode);
      const int modifiers =
          ((e.key.keysym.mod & KMOD_SHIFT) ? 1 : 0) | ((e.key.keysym.mod & KMOD_CTRL) ? 2 : 0);
      if (idx >= 0 && vk) queue(idx).push_back({Event::Type::key_down, idx, vk, modifiers});
    } else if (e.type == SDL_TEXTINPUT || e.type == SDL_TEXTEDITING) {
      const bool typed = e.type == SDL_TEXTINPUT;
      const int idx = event_window(typed ? e.text.windowID : e.edit.windowID);
      if (idx < 0) return;
      Event t(typed ? Event::Type::text_input : Event::Type::text_editing, idx,
              typed ? 0 : e.edit.start);
      t.text = typed ? e.text.text : e.edit.text;
      queue(idx).push_back(std::move(t));
    } else if (e.type == SDL_MOUSEBUTTONDOWN) {
      // The window procedure's button-down messages: the engine keeps the button pressed last.
      const int idx = event_window(e.button.windowID);
      const int button = e.button.button == SDL_BUTTON_LEFT     ? 1
                         : e.button.button == SDL_BUTTON_RIGHT  ? 2
                         : e.button.button == SDL_BUTTON_MIDDLE ? 4
                                                                : 0;
      if (idx < 0 || !button) return;
      Event b(Event::Type::mouse_button, idx, button);
      b.x = e.button.x;
      b.y = e.button.y;
      queue(idx).push_back(b);
    } else if (e.type == SDL_WINDOWEVENT) {
      const int idx = event_window(e.window.windowID);
      if (idx == kDialogWindow) {
        if (e.window.event == SDL_WINDOWEVENT_CLOSE)
          dialog_events_.push_back({Event::Type::close_request, kDialogWindow});
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
          render_dialog();
        return;
      }
      if (idx < 0) return;
      translate_window_event(e, idx, out);
    }
  }

  void translate_window_event(const SDL_Event& e, int idx, std::vector<Event>& out) {
    switch (e.window.event) {
      case SDL_WINDOWEVENT_CLOSE:
        out.push_back({Event::Type::close_request, idx});
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        out.push_back({Event::Type::activated, idx});
        break;
      case SDL_WINDOWEVENT_FOCUS_LOST:
        out.push_back({Event::Type::deactivated, idx});
        break;
      case SDL_WINDOWEVENT_MINIMIZED:
        out.push_back({Event::Type::minimized, idx});
        break;
      case SDL_WINDOWEVENT_RESTORED:
        windows_[size_t(idx)].maximized = false;
        out.push_back({Event::Type::restored, idx});
        break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Window managers report the new size and the maximised state in either order; the
        // engine hears of the maximise first, so it never fits a maximised window as a normal
        // one.
        if ((SDL_GetWindowFlags(windows_[size_t(idx)].window) & SDL_WINDOW_MAXIMIZED) &&
            !windows_[size_t(idx)].maximized)
          report_maximized(idx, out);
        out.push_back({Event::Type::resized, idx, e.window.data1, e.window.data2});
        break;
      case SDL_WINDOWEVENT_MAXIMIZED:
        if (!windows_[size_t(idx)].maximized) report_maximized(idx, out);
        break;
      case SDL_WINDOWEVENT_MOVED:
        out.push_back({Event::Type::moved, idx, e.window.data1, e.window.data2});
        break;
      case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
        int x = 0, y = 0;
        SDL_GetWindowPosition(windows_[size_t(idx)].window, &x, &y);
        out.push_back({Event::Type::moved, idx, x, y});
        break;
      }
      default:
        break;
    }
  }

  void report_maximized(int idx, std::vector<Event>& out) {
    windows_[size_t(idx)].maximized = true;
    out.push_back({Event::Type::maximized, idx});
  }

  // SDL2 shapes only windows created shaped: the window is made again as a shaped (borderless)
  // window at the same place and size, with its title and visibility, and replaces the old one.
  bool make_shaped(SdlWindow& w) {
    int x = 0, y = 0, ww = 0, wh = 0;
    SDL_GetWindowPosition(w.window, &x, &y);
    SDL_GetWindowSize(w.window, &ww, &wh);
    const Uint32 old_flags = SDL_GetWindowFlags(w.window);
    const std::string title = SDL_GetWindowTitle(w.window);
    // A renderer that needs another kind of window makes the window again and loses its shape:
    // the shaped window is made for OpenGL first, else drawn by the software renderer.
    SDL_Window* shaped = nullptr;
    SDL_Renderer* renderer = nullptr;
    for (const bool accelerated : {true, false}) {
      shaped = SDL_CreateShapedWindow(
          title.c_str(), unsigned(x), unsigned(y), unsigned(ww), unsigned(wh),
          SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI | (accelerated ? SDL_WINDOW_OPENGL : 0));
      if (!shaped) return false;
      renderer = SDL_CreateRenderer(shaped, -1,
                                    accelerated ? SDL_RENDERER_ACCELERATED : SDL_RENDERER_SOFTWARE);
      if (renderer && SDL_IsShapedWindow(shaped)) break;
      if (renderer) SDL_DestroyRenderer(renderer);
      SDL_DestroyWindow(shaped);
      shaped = nullptr;
      renderer = nullptr;
    }
    if (!shaped) return false;
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.overlay) SDL_DestroyTexture(w.overlay);
    w.overlay = nullptr;
    w.overlay_w = w.overlay_h = 0;
    w.overlay_rect = {0, 0, 0, 0};
    SDL_DestroyRenderer(w.renderer);
    SDL_DestroyWindow(w.window);
    w.window = shaped;
    w.renderer = renderer;
    w.texture = nullptr;
    w.tex_w = w.tex_h = 0;
    if (!(old_flags & SDL_WINDOW_HIDDEN)) SDL_ShowWindow(shaped);
    return true;
  }

  static void draw(SdlWindow& w, const uint32_t* pixels, int width, int height, int pitch,
                   bool read_back) {
    if (!w.renderer) return;
    if (!w.texture || w.tex_w != width || w.tex_h != height) {
      if (w.texture) SDL_DestroyTexture(w.texture);
      // BGRA bytes in memory are ARGB8888 words on a little-endian machine.
      w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, width, height);
      w.tex_w = width;
      w.tex_h = height;
      if (!w.texture) return;
    }
    SDL_UpdateTexture(w.texture, nullptr, pixels, pitch);
    render(w, read_back);
  }

  // A rectangle in window coordinates on the renderer's output (a high-density output has more
  // pixels).
  static SDL_Rect on_output(const SdlWindow& w, const SDL_Rect& r) {
    int ow = 0, oh = 0, ww = 0, wh = 0;
    SDL_GetRendererOutputSize(w.renderer, &ow, &oh);
    SDL_GetWindowSize(w.window, &ww, &wh);
    const double sx = ww > 0 ? double(ow) / ww : 1.0, sy = wh > 0 ? double(oh) / wh : 1.0;
    return {int(r.x * sx), int(r.y * sy), int(r.w * sx), int(r.h * sy)};
  }

  static void upload_overlay(SdlWindow& w, const uint32_t* pixels, int width, int height, int pitch,
                             int x, int y) {
    w.overlay_rect = {x, y, 0, 0};
    if (!w.renderer || !pixels) return;
    if (!w.overlay || w.overlay_w != width || w.overlay_h != height) {
      if (w.overlay) SDL_DestroyTexture(w.overlay);
      w.overlay = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, width, height);
      w.overlay_w = width;
      w.overlay_h = height;
      if (!w.overlay) return;
      SDL_SetTextureBlendMode(w.overlay, SDL_BLENDMODE_NONE);  // a child window is opaque
    }
    SDL_UpdateTexture(w.overlay, nullptr, pixels, pitch);
    w.overlay_rect = {x, y, width, height};
  }

  // The last picture (kept in its texture) and the overlay over it.
  static void render(SdlWindow& w, bool read_back) {
    if (!w.renderer) return;
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    if (w.texture) {
      if (w.picture.w > 0 && w.picture.h > 0) {
        const SDL_Rect dst = on_output(w, w.picture);
        SDL_RenderCopy(w.renderer, w.texture, nullptr, &dst);
      } else {
        SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
      }
    }
    if (w.overlay && w.overlay_rect.w > 0 && w.overlay_rect.h > 0) {
      const SDL_Rect dst = on_output(w, w.overlay_rect);
      SDL_RenderCopy(w.renderer, w.overlay, nullptr, &dst);
    }
    draw_control(w);
    draw_strip(w);
    if (read_back) {
      // Read before presenting: after the swap the back buffer's content is undefined.
      int ow = 0, oh = 0;
      if (SDL_GetRendererOutputSize(w.renderer, &ow, &oh) == 0 && ow > 0 && oh > 0) {
        w.presented.resize(size_t(ow) * size_t(oh) * 4);
        if (SDL_RenderReadPixels(w.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, w.presented.data(),
                                 ow * 4) == 0) {
          w.presented_w = ow;
          w.presented_h = oh;
        } else {
          w.presented.clear();
        }
      }
    }
    SDL_RenderPresent(w.renderer);
  }

  static void draw_control(SdlWindow& w) {
    if (w.control.empty() || w.control_rect.w <= 0 || w.control_rect.h <= 0) return;
    if (w.control_changed || !w.control_texture) {
      if (w.control_texture) SDL_DestroyTexture(w.control_texture);
      w.control_texture =
          SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                            w.control_rect.w, w.control_rect.h);
      if (!w.control_texture) return;
      SDL_SetTextureBlendMode(w.control_texture, SDL_BLENDMODE_NONE);
      SDL_UpdateTexture(w.control_texture, nullptr, w.control.data(), w.control_rect.w * 4);
      w.control_changed = false;
    }
    const SDL_Rect dst = on_output(w, w.control_rect);
    SDL_RenderCopy(w.renderer, w.control_texture, nullptr, &dst);
  }

  static void draw_strip(SdlWindow& w) {
    if (w.strip.empty() || w.strip_w <= 0 || w.strip_h <= 0) return;
    if (w.strip_changed || !w.strip_texture) {
      if (w.strip_texture) SDL_DestroyTexture(w.strip_texture);
      w.strip_texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_STATIC, w.strip_w, w.strip_h);
      if (!w.strip_texture) return;
      SDL_UpdateTexture(w.strip_texture, nullptr, w.strip.data(), w.strip_w * 4);
      w.strip_changed = false;
    }
    int ow = 0, oh = 0, ww = 0, wh = 0;
    SDL_GetRendererOutputSize(w.renderer, &ow, &oh);
    SDL_GetWindowSize(w.window, &ww, &wh);
    const double sx = ww > 0 ? double(ow) / ww : 1.0, sy = wh > 0 ? double(oh) / wh : 1.0;
    const SDL_Rect dst{0, 0, int(w.strip_w * sx), int(w.strip_h * sy)};
    SDL_RenderCopy(w.renderer, w.strip_texture, nullptr, &dst);
  }

  void replace_cursor(SDL_Cursor* c) {
    if (!c) return;
    SDL_SetCursor(c);
    if (cursor_) SDL_FreeCursor(cursor_);
    cursor_ = c;
  }

  std::vector<SDL_Joystick*> joysticks_;
  SDL_Cursor* cursor_ = nullptr;
  std::thread::id main_thread_;
  std::chrono::steady_clock::time_point start_;
  std::array<SdlWindow, 4> windows_;
  std::array<SdlPopup, 8> popups_;
  int focus_before_popup_ = -1;  // the window that had the keyboard focus when a popup opened
  std::mutex stage_mutex_;
  bool read_back_ = false;
  std::vector<Event> posted_;
  SdlDialog dialog_;
  std::mutex event_mutex_;  // SDL's queue and the two queues below
  std::vector<Event> main_events_, dialog_events_;
  unsigned text_input_ = 0;  // bit n: window n (or the dialog) takes text
  Uint32 wake_event_ = Uint32(-1);
  std::unique_ptr<AudioDevice> audio_ = make_sdl_audio_device();
};

}  // namespace

std::unique_ptr<Platform> make_sdl_platform(std::string* error) {
  auto p = std::make_unique<SdlPlatform>();
  if (!p->init(error)) return nullptr;
  return p;
}

}  // namespace kestro::platform

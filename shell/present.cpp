// Presenting the main window: the canvas goes to the window as it is when the picture has the
// game's size, else through the engine's scalers into the working frame; a maximised or
// full-screen window shows it letter-boxed at the picture offset.
#include <new>

#include "base/format.h"
#include "base/sjis.h"
#include "shell/engine.h"

namespace kestro {

bool Engine::allocate_working_frame() {
  auto& pr = windows.presentation;
  const int w = pr.working_width, h = pr.working_height;
  if (w > 8192) {
    message_box("", format_message(utf8_to_sjis("ＣＧサイズが大きすぎます。X=%d, Y=%d"), {w, h}));
    errors.report_error(100010, true);
    working_buffer.clear();
    return false;
  }
  // The canvas goes out unscaled when the sizes agree: no working frame is needed.
  if (w <= 0 || h <= 0 || (w == frame_width && h == frame_height)) {
    std::vector<uint8_t>().swap(working_buffer);
    return true;
  }
  const size_t bytes = size_t(w) * 4 * (size_t(h) + 1) + 4;
  if (working_buffer.size() == bytes) return true;
  try {
    working_buffer.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    std::vector<uint8_t>().swap(working_buffer);
    trace(sjis_to_utf8(format_message(utf8_to_sjis("メモリ確保エラーです。[%s](%d, %d)"),
                                      {FormatArg("working frame"), w, h})));
    errors.report_error(104030, true, {FormatArg("working frame")});
    return false;
  }
  return true;
}

void Engine::fit_picture_to_client() {
  auto& pr = windows.presentation;
  const WindowRecord& w0 = windows.records[0];
  const Size client{pr.client_width, pr.client_height};
  const Size working =
      fit_picture({w0.width, w0.height}, client, {pr.screen_width, pr.screen_height}, pr.scale_mode,
                  pr.maximized && !pr.full_screen);
  const Size offset = picture_offset(client, working);
  pr.offset_x = offset.width;
  pr.offset_y = offset.height;
  if (working.width == pr.working_width && working.height == pr.working_height) return;
  pr.working_width = working.width;
  pr.working_height = working.height;
  allocate_working_frame();
}

void Engine::present_main_window() {
  if (!main_window_created_ || frame_buffer.empty() || state.stop.load()) return;
  const auto& pr = windows.presentation;
  if (pr.working_width <= 0 || pr.working_height <= 0) return;
  if (pr.full_screen || pr.maximized || pr.menu_strip > 0)
    platform_->set_picture_rect(0, pr.offset_x, pr.offset_y, pr.working_width, pr.working_height);
  else
    platform_->set_picture_rect(0, 0, 0, 0, 0);
  if (pr.working_width == frame_width && pr.working_height == frame_height) {
    platform_->present(0, reinterpret_cast<const uint32_t*>(frame_buffer.data()), frame_width,
                       frame_height, frame_width * 4);
    return;
  }
  // A working frame that could not be made (too wide, no memory) shows nothing.
  const size_t bytes = size_t(pr.working_width) * 4 * (size_t(pr.working_height) + 1) + 4;
  if (working_buffer.size() != bytes && !allocate_working_frame()) return;
  if (working_buffer.size() != bytes) return;
  const PixelView src{frame_buffer.data(), frame_width, frame_height, frame_width * 4};
  const PixelView dst{working_buffer.data(), pr.working_width, pr.working_height,
                      pr.working_width * 4};
  // A maximised window always scales smoothly; otherwise the drawing-method setting decides.
  const bool smooth = pr.smoothing || (pr.maximized && !pr.full_screen);
  if (smooth)
    scale_bilinear_threaded(scaler, pixel_workers, src, dst);
  else
    scale_nearest_threaded(pixel_workers, src, dst);
  platform_->present(0, reinterpret_cast<const uint32_t*>(working_buffer.data()), dst.width,
                     dst.height, dst.pitch);
}

}  // namespace kestro

#include "platform/headless/headless_platform.h"
#include "shell/engine.h"

namespace kestro {

bool Engine::pump_events(bool take_messages) {
  if (platform::take_raise_request()) handle_event({platform::Event::Type::raise_request});
  if (!take_messages) return !quit_;
  std::vector<platform::Event> events;
  platform_->poll_events(events);
  state.in_window_procedure.store(true);
  for (const auto& e : events) handle_event(e);
  state.in_window_procedure.store(false);
  return !quit_;
}

bool Engine::pump_messages_while_paused() {
  // In thread mode 1 the main thread keeps pumping (and owns the loop's end); the game thread
  // only waits and watches the stop flag.
  update_sound_activity();
  if (state.thread_mode == 1) return true;
  return pump_events(true);
}

void Engine::main_loop() {
  if (!pump_events(true)) return;
  while (!quit_) {
    if (!state.stop.load()) {
      std::lock_guard lock(input_lock_);
      // Scripted steps of the coming frame land before its sample.
      platform_->begin_frame_input(state.frame_counter + 1);
      input.sample(*platform_, windows);
      take_reload_key();
    }
    if (state.thread_mode == 1) {
      if (state.game_thread_state.load() == 9)
        quit_ = true;
      else
        platform_->idle_wait();
    } else if (state.stop.load()) {
      quit_ = true;
    } else {
      reload_if_requested();           // between two frames
      if (frame() == 1) quit_ = true;  // the frame asked to end: as a close of the main window
    }
    // In thread mode 1 messages are taken only while the game thread waits in its pacing, so
    // that the window procedure never runs in the middle of a frame.
    const bool take = state.thread_mode != 1 || state.in_pacing_wait.load() ||
                      state.game_thread_state.load() == 9;
    if (!pump_events(take)) break;
  }
  if (game_thread_.joinable()) {
    state.stop.store(1);
    game_thread_.join();
  }
}

void Engine::game_thread_main() {
  while (!started_ && !state.stop.load()) platform_->idle_wait();
  // A reload runs here, between two frames, like the frames themselves.
  for (;;) {
    reload_if_requested();
    if (frame() != 0) break;
  }
  state.game_thread_state.store(9);
}

}  // namespace kestro

// Scripts that run without yielding: a loop without a wait holds the frame for good. While such a
// turn runs the window keeps taking messages (closing it ends the run), and after the time limit
// the author is told where the script is (debug mode, and headless runs, where nobody could
// answer a question), or the player is asked whether to stop it.
#include <chrono>

#include "base/sjis.h"
#include "shell/engine.h"

namespace kestro {

int Engine::watch_long_turn(uint64_t turn) {
  const auto now = std::chrono::steady_clock::now();
  if (turn != watched_turn_) {
    watched_turn_ = turn;
    turn_started_ = now;
  }
  in_long_turn_ = true;
  const bool go_on = pump_messages_while_paused();
  in_long_turn_ = false;
  if (!go_on || state.stop.load()) {
    state.stop.store(1);
    return 1;
  }
  if (options_.script_time_limit_ms <= 0 ||
      now - turn_started_ < std::chrono::milliseconds(options_.script_time_limit_ms))
    return 0;
  const int seconds = int((options_.script_time_limit_ms + 999) / 1000);
  if (state.debug_mode || platform_->is_headless()) {
    errors.report_error_at(kErrorScriptNeverYields, true, {seconds});
    return 1;
  }
  state.modal_box.store(1);
  const auto answer = message_box(config.caption,
                                  utf8_to_sjis("スクリプトが " + std::to_string(seconds) +
                                               " 秒以上、待たずに動き続けています。\n\n"
                                               "停止しますか？（「いいえ」で待ちます）"),
                                  platform::BoxButtons::yes_no);
  state.modal_box.store(0);
  if (answer == platform::BoxAnswer::yes) {
    state.stop.store(1);
    return 1;
  }
  turn_started_ = std::chrono::steady_clock::now();  // asked again after another limit
  return 0;
}

}  // namespace kestro

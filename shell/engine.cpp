#include "shell/engine.h"

#include <cstdio>

#include "base/sjis.h"

namespace kestro {

Engine::Engine(EngineOptions options, std::unique_ptr<platform::Platform> platform)
    : errors(state.stop),
      files(errors),
      options_(std::move(options)),
      platform_(std::move(platform)) {
  // The screenshot is what the window showed, read back from the display where there is one.
  if (!options_.screenshot.empty()) platform_->set_read_back(true);
  // Until the error dialog exists a report is a message box (none when headless), and every
  // report is one searchable line on stderr.
  errors.set_display(
      [this](const std::string& text, const std::string& title, const ErrorLocation&) {
        if (platform_->is_headless()) return;
        state.modal_box.store(1);
        platform_->message_box(sjis_to_utf8(title), sjis_to_utf8(text), platform::BoxButtons::ok,
                               platform::BoxIcon::error);
        state.modal_box.store(0);
      });
  files.set_message_box([this](std::string_view text) { message_box("", text); });
  files.packs().set_notice([this](std::string_view text) { trace(sjis_to_utf8(text)); });
  errors.set_log_sink([](int number, const std::string& text, const ErrorLocation& loc) {
    std::string line = sjis_to_utf8(text);
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    if (loc.present)
      std::fprintf(stderr, "%s:%d: error %06d: %s\n", sjis_to_utf8(loc.file).c_str(), loc.line,
                   number, line.c_str());
    else
      std::fprintf(stderr, "kestro: error %06d: %s\n", number, line.c_str());
  });
  dispatch.install();
}

Engine::~Engine() {
  if (game_thread_.joinable()) {
    state.stop.store(1);
    game_thread_.join();
  }
}

void Engine::trace(std::string_view line) {
  if (options_.verbose) std::fprintf(stderr, "[trace] %.*s\n", int(line.size()), line.data());
}

platform::BoxAnswer Engine::message_box(std::string_view caption, std::string_view text,
                                        platform::BoxButtons buttons) {
  // Formatted texts are limited to the engine's 1024-byte message buffer.
  std::string t(text.substr(0, 1023));
  return platform_->message_box(sjis_to_utf8(caption), sjis_to_utf8(t), buttons,
                                platform::BoxIcon::none);
}

int Engine::command_end(const int64_t* restart_choice) {
  if (restart_choice) state.restart = uint8_t(*restart_choice);
  state.stop.store(1);
  return 0;
}

int Engine::command_frame_rate(const int64_t* fps, const int64_t* skipping) {
  if (fps) {
    // The pacing divides by the rate: a value below 1 keeps the previous rate.
    uint32_t rate = *fps >= 1 && *fps <= 1000000 ? uint32_t(*fps) : 0;
    pacer.set_rate(rate, platform_->now_ms());
  }
  if (skipping) pacer.skip_allowed = *skipping != 0;
  return 0;
}

bool Engine::acquire_instance() {
  using platform::InstanceLock;
  paths.executable =
      options_.executable.empty() ? platform::executable_path() : options_.executable;
  auto slash = paths.executable.rfind('/');
  paths.executable_dir = slash == std::string::npos ? "./" : paths.executable.substr(0, slash + 1);
  std::string game = options_.game_dir.empty() ? paths.executable_dir : options_.game_dir;
  if (game.back() != '/') game.push_back('/');
  paths.game_dir = game;
  paths.executable_colons = replace_sjis_char(paths.executable, '/', ':');
  paths.game_dir_colons = replace_sjis_char(paths.game_dir, '/', ':');
  paths.user_data_dir = platform::user_data_dir();
  paths.documents_dir = platform::user_documents_dir();

  // Start-ups of games on this engine run one at a time. The engine ended a start that found
  // another one in progress, which silently lost the start of a second, different game launched
  // at the same moment; waiting a little for the other start-up to pass its instance check keeps
  // double starts of one game out and lets different games start.
  InstanceLock::Result r;
  startup_lock_ = InstanceLock::acquire("kestro1", &r, nullptr, 5000);
  if (r == InstanceLock::Result::held_elsewhere) return false;
  if (r == InstanceLock::Result::failed)
    std::fprintf(
        stderr,
        "kestro: cannot create lock files in %s; a second start of this game will not be refused\n",
        platform::lock_folder().c_str());

  // The packaged-executable test comes first here: it decides what "the same game" means.
  auto info = detect_packaged(paths.executable);
  if (!info) {
    message_box("", "FS");
    exit_code_ = 1;
    return false;
  }
  packaged = *info;

  const std::string key = packaged.packaged ? paths.executable_colons : paths.game_dir_colons;
  int holder = 0;
  instance_lock_ = InstanceLock::acquire(key, &r, &holder);
  if (r == InstanceLock::Result::held_elsewhere) {
    platform::ask_to_raise(holder);
    startup_lock_.reset();
    return false;
  }
  startup_lock_.reset();
  return true;
}

int Engine::run() {
  if (!acquire_instance()) return exit_code_;
  platform::install_raise_handler();
  started_ = startup();
  if (started_) main_loop();
  shutdown();
  if (!started_) {
    if (!ended_by_switch_) exit_code_ = 1;
  } else if (state.stop.load() && errors.stopped_by_error()) {
    exit_code_ = 1;
  }
  if (state.restart) {
    trace("restarting");
    std::vector<std::string> args = options_.args;
    if (args.empty()) args.push_back(paths.executable);
    if (!platform::spawn_detached(paths.executable, args))
      std::fprintf(stderr, "kestro: could not start %s again\n", paths.executable.c_str());
  }
  return exit_code_;
}

}  // namespace kestro

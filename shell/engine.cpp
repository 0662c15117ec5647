#include "shell/engine.h"

#include <cstdio>

#include "base/message_language.h"
#include "base/sjis.h"
#include "presentation/message_box.h"
#include "shell/licences.h"

namespace kestro {

Engine::Engine(EngineOptions options, std::unique_ptr<platform::Platform> platform)
    : options_(std::move(options)),
      platform_(std::move(platform)),
      errors(state.stop),
      files(errors) {
  errors.add_builtin_text(100000, licence_notices());
  // The texts a person reads: Japanese as the engine has always shown them, English where the
  // locale (or --language) is not Japanese. kestro.ini may choose again once it is read.
  set_message_language(message_language_from_environment(options_.language));
  tasks.set_message_buffer(&message);
  evaluator.set_system_values(&system_values);
  evaluator.division_by_zero = [this] { warn("0 で割り算をしました（結果は 0 になります）"); };
  // The screenshot is what the window showed, read back from the display where there is one.
  if (!options_.screenshot.empty()) platform_->set_read_back(true);
  errors.set_display(
      [this](const std::string& text, const std::string& title, const ErrorLocation& location) {
        show_error_dialog(text, title, location);
      });
  files.set_message_box([this](std::string_view text) { message_box("", text); });
  movie.message_box = [this](std::string_view text) { message_box("", text); };
  // Every movie announces its frame buffer in a box; games were made and tested with it.
  movie.notice = [this](std::string_view text) { message_box("", text); };
  files.packs().set_notice([this](std::string_view text) { trace(sjis_to_utf8(text)); });
  // Every report is one searchable line on stderr, and in debug mode a line of the debug log.
  errors.set_log_sink([this](int number, const std::string& text, const ErrorLocation& loc) {
    std::string line = sjis_to_utf8(with_start_up_hint(number, text));
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    std::string where = "kestro";
    if (loc.present)
      where = sjis_to_utf8(replace_sjis_char(loc.file, '\\', '/')) + ":" + std::to_string(loc.line);
    std::fprintf(stderr, "%s: error %06d: %s\n", where.c_str(), number, line.c_str());
    if (state.debug_mode)
      debug_log.write_line(utf8_to_sjis(where + ": error " + std::to_string(number) + ": " + line));
  });
  script.set_handler_binder(&bind_command_handlers);
  dispatch.install(commands);
  // Reports point at the executing instruction; a compile failure points at the compiler's file
  // and line while it is reported.
  errors.set_location_source([this]() -> std::optional<ErrorLocation> {
    if (const ErrorLocation* at = compile_error_at_.load()) return *at;
    return dispatch.current_location();
  });
  dispatch.game_window = [this] {
    const WindowRecord& w = windows.records[0];
    return GameWindowState{w.active != 0, w.width, w.height};
  };
  dispatch.pump_while_paused = [this] { return pump_messages_while_paused(); };
  tasks.long_turn_check = [this](uint64_t turn) { return watch_long_turn(turn); };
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

void Engine::set_message_language(MessageLanguage language) {
  errors.set_language(language);
  platform_->set_message_language(language);
  dispatch.message_language = language;
}

platform::BoxAnswer Engine::message_box(std::string_view caption, std::string_view text,
                                        platform::BoxButtons buttons) {
  return show_message_box(*platform_, caption, text, buttons);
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

// The compiler link of a development run: the compiler runs before the game starts and again
// on the reload key; what it compiled reaches the game as memory files.
#include <cstdio>
#include <cstdlib>

#include "base/message_language.h"
#include "base/sjis.h"
#include "host/compiler_link.h"
#include "shell/engine.h"

namespace kestro {
namespace {

struct Text {
  const char* japanese;
  const char* english;
};
constexpr Text kCompilerNotStarted{"KESTROコンパイラを起動できませんでした。",
                                   "The KESTRO compiler could not be started."};
constexpr Text kNoDataFromCompiler{"KESTROコンパイラとデータ通信が出来ませんでした。",
                                   "No data could be exchanged with the KESTRO compiler."};
constexpr Text kScriptsDidNotCompile{"スクリプトのコンパイルでエラーが見つかりました。\n\n%s",
                                     "The scripts did not compile.\n\n%s"};

// Shift-JIS, in the language of the person reading it.
std::string text_of(const Text& t) {
  return utf8_to_sjis(message_language_from_environment() == MessageLanguage::japanese ? t.japanese
                                                                                       : t.english);
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

bool Engine::step_run_script_compiler() {
  compiler_link_dir_ = paths.game_dir;
  host::DevelopmentRunFacts f;
  f.packaged = packaged.packaged;
  // The compiler starts in the game folder, so every path it is given is absolute.
  char* real = realpath(paths.game_dir.c_str(), nullptr);
  f.game_dir = real ? std::string(real) + "/" : paths.game_dir;
  std::free(real);
  f.executable_dir = paths.executable_dir;
  f.project_option = options_.project_dir;
  f.project_setting = game_settings.get("project").value_or("");
  f.sdk_variable = env("KESTRO_SDK");
  f.path_variable = env("PATH");
  compiler_ = host::choose_compiler(f);
  if (compiler_.kind == host::CompilerChoice::Kind::none) {
    trace(compiler_.note);
    if (compiler_.warn) std::fprintf(stderr, "kestro: %s\n", compiler_.note.c_str());
    return true;
  }
  development_run_ = true;
  errors.add_builtin_text(kErrorScriptsDidNotCompile, text_of(kScriptsDidNotCompile));
  // A clean compile failure ends the start-up once its first error was shown; a compiler that
  // cannot deliver leaves the compiled data on disk in use.
  return run_compiler_link(true) != LinkStep::did_not_compile;
}

Engine::LinkStep Engine::run_compiler_link(bool at_startup) {
  host::LinkOptions o;
  o.folder = compiler_.command.working_dir;
  o.time_limit_ms = options_.compiler_time_limit_ms;
  std::string shown;
  for (const auto& a : compiler_.command.args) shown += (shown.empty() ? "" : " ") + a;
  trace("script compiler: " + shown);
  host::LinkResult r = host::run_compiler(compiler_.command, o);
  const char* fallback =
      at_startup ? "the compiled data on disk is used" : "the game goes on with the scripts it had";
  switch (r.outcome) {
    case host::LinkOutcome::compiled: {
      trace("script compiler: " + std::to_string(r.files.size()) + " compiled files in memory");
      files.set_memory_files(std::move(r.files));
      if (!r.folder.empty()) compiler_link_dir_ = r.folder;
      adopt_linked_title();
      return LinkStep::compiled;
    }
    case host::LinkOutcome::did_not_compile:
      report_compile_failure(r.first_error, at_startup);
      return LinkStep::did_not_compile;
    case host::LinkOutcome::not_started:
      std::fprintf(stderr, "kestro: the script compiler could not be started (%s); %s\n",
                   r.detail.c_str(), fallback);
      message_box("", text_of(kCompilerNotStarted));
      return LinkStep::kept_old_data;
    default:
      std::fprintf(stderr, "kestro: no compiled data came from the script compiler: %s; %s\n",
                   r.detail.c_str(), fallback);
      message_box("", text_of(kNoDataFromCompiler));
      return LinkStep::kept_old_data;
  }
}

void Engine::report_compile_failure(const std::string& first_error_utf8, bool stop) {
  const host::CompilerErrorLine e = host::split_compiler_error_line(
      first_error_utf8.empty() ? "the compiler gave no message" : first_error_utf8);
  const std::string message = utf8_to_sjis(e.message);
  if (e.file.empty()) {
    errors.report_error(kErrorScriptsDidNotCompile, stop, {FormatArg(message)});
    return;
  }
  // The report points at the compiler's file and line rather than at a running instruction.
  ErrorLocation where;
  where.file = utf8_to_sjis(e.file);
  where.line = e.line;
  where.present = true;
  compile_error_at_.store(&where);
  errors.report_error_at(kErrorScriptsDidNotCompile, stop, {FormatArg(message)});
  compile_error_at_.store(nullptr);
}

void Engine::adopt_linked_title() {
  // The compiler scrambles the scripts with the key of the project's title; the runtime's key
  // must follow it when the title changed since the game folder's settings were written.
  if (options_.title_utf8) return;
  auto data = files.load(kGameSettingsFile, false);
  if (!data) return;
  const GameSettings linked = parse_game_settings(
      std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  if (auto title = linked.get("title")) {
    game_settings.values["title"] = *title;
    step_build_script_key();
  }
}

void Engine::take_reload_key() {
  if (!development_run_) return;
  const bool down = (input.keys[size_t(kReloadKey)].raw & 0x80) != 0;
  if (down && !reload_key_down_) request_reload();
  reload_key_down_ = down;
}

void Engine::reload_if_requested() {
  if (reload_requested_.exchange(false)) reload_game();
}

void Engine::reload_game() {
  if (!development_run_ || state.stop.load()) return;
  trace("reload: compiling the scripts again");
  // The author asked again: a compile error, or the new game's first error, opens the dialog.
  errors.reset_latch();
  if (run_compiler_link(false) != LinkStep::compiled) return;
  restart_game();
}

void Engine::restart_game() {
  // The start-up steps that built the game's state, run again; the window, the settings and
  // the loaders stay as they are.
  movie.close();
  sound.remove_script_sounds();
  media_movie.release();
  media_movie.set_path({});
  media_state.release();
  message = MessageBuffer();
  if (!step_root_trees() || !step_load_script_data()) {
    // Reported by the step; the new data cannot run.
    request_stop();
    return;
  }
  step_reset_time_stamps();
  state.rerun_request = 0;
  trace("reload: the game starts again at SYSTEM_START");
}

}  // namespace kestro

/*
 * Carries errors and warnings to the person developing a game: a dialog that can lead to the
 * script line at fault, and warnings on stderr and in the debug log. Engine text arrives here as
 * Shift-JIS or UTF-8, so each path converts for its destination: UTF-8 for the dialog and stderr,
 * Shift-JIS for the log.
 */
#include <cstdio>

#include "base/english_texts.h"
#include "base/sjis.h"
#include "host/editor_jump.h"
#include "host/error_dialog.h"
#include "shell/engine.h"

namespace kestro {

// The compiler's project folder wins, then the project setting, then the game folder.
std::string Engine::source_dir() const {
  // The compiler of a development run names files relative to the project it compiled.
  if (!compiler_.project_dir.empty())
    return compiler_.project_dir.back() == '/' ? compiler_.project_dir
                                               : compiler_.project_dir + "/";
  // A relative setting is taken from the game folder: "src" with game_dir "/g/" gives "/g/src".
  if (auto project = game_settings.get("project"); project && !project->empty())
    return (*project)[0] == '/' ? *project : paths.game_dir + *project;
  return paths.game_dir;
}

std::string Engine::with_start_up_hint(int number, std::string text) const {
  // A wrong key shows up as damaged scripts or impossible command ids, so the hint is limited to
  // those two errors while script data loads.
  if (!loading_script_data ||
      (number != kErrorScriptFileDamaged && number != kErrorCommandIdTooLarge))
    return text;
  const bool english = platform_->message_language() == MessageLanguage::english;
  text += utf8_to_sjis(
      english ? "\n\nThe game's short title (from which the key of its scripts is made) is "
                "probably wrong. Give it with --title TITLE, or write title = TITLE in the game "
                "folder's kestro.ini."
              : "\n\nゲームの略称（スクリプトの鍵の元）が違う可能性があります。--title "
                "で指定するか、ゲームフォルダの kestro.ini に title = 略称 と書いてください。");
  return text;
}

void Engine::show_error_dialog(const std::string& text_sjis, const std::string& title_sjis,
                               const ErrorLocation& location) {
  input.cursor_shown = true;
  platform_->show_cursor(true);
  host::ErrorDialogRequest request;
  // The hint depends on the last number recorded in errors, not on the text passed in, so that
  // number must still belong to this error.
  request.text_utf8 =
      sjis_to_utf8(host::dialog_text_sjis(with_start_up_hint(errors.last_number(), text_sjis)));
  request.title_utf8 = sjis_to_utf8(title_sjis);
  request.debug_mode = state.debug_mode != 0;
  request.has_file = location.present && !location.file.empty();
  // modal_box is 1 only around the dialog call.
  state.modal_box.store(1);
  host::show_error_dialog(*platform_, request, [&] { edit_script_line(location); });
  state.modal_box.store(0);
}

void Engine::edit_script_line(const ErrorLocation& location) {
  const auto path = host::script_path(source_dir(), location.file);
  std::string problem;
  // An empty problem means success, and it stays empty only when path holds a value, so the
  // branches below may dereference path.
  if (!path)
    problem = "the script file name '" + sjis_to_utf8(location.file) + "' is not a file name";
  else
    problem = host::jump_to_line(*path, location.line);
  if (!problem.empty()) {
    std::fprintf(stderr, "kestro: cannot open the script in an editor: %s\n", problem.c_str());
    debug_log.write_line(utf8_to_sjis("editor: " + problem));
  } else if (state.debug_mode) {
    debug_log.write_line(
        utf8_to_sjis("editor: opened " + *path + ":" + std::to_string(location.line)));
  }
}

void Engine::warn(std::string_view text_utf8) {
  if (!state.debug_mode) return;
  const std::string text = platform_->message_language() == MessageLanguage::english
                               ? in_english(text_utf8)
                               : std::string(text_utf8);
  // The warning names the script line that caused it, when a task is running.
  std::string where = "kestro";
  if (auto loc = errors.current_location())
    where = sjis_to_utf8(replace_sjis_char(loc->file, '\\', '/')) + ":" + std::to_string(loc->line);
  std::fprintf(stderr, "%s: warning: %s\n", where.c_str(), text.c_str());
  debug_log.write_line(utf8_to_sjis(where + ": warning: " + text));
}

}  // namespace kestro

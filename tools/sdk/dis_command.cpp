/*
 * Lists a game's compiled scripts as source text, on standard output or as a project folder. The
 * arguments and the title are settled first, then one call to disassemble fills a Listing, and
 * only after it succeeds is any listing text printed or written. Refused data therefore leaves no
 * partial project, while a write that fails midway leaves the earlier files in place. Bad
 * arguments return 2, failed work returns 1.
 */
#include <cstdio>

#include "base/sjis.h"
#include "shell/game_settings.h"
#include "tools/sdk/commands.h"
#include "tools/sdk/disassembler.h"
#include "tools/sdk/messages.h"

namespace kestro::sdk {

// kestro-sdk dis GAME_DIR [-o PROJECT_DIR] [--title TEXT]
int command_dis(const std::vector<std::string>& args) {
  std::string game_dir, out_dir, title;
  // Kept apart from the title text so that an empty --title still counts as given and kestro.ini
  // is not consulted.
  bool have_title = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::puts(
          "Usage: kestro-sdk dis GAME_DIR [-o PROJECT_DIR] [--title TEXT]\n"
          "Turns GAME_DIR/ktbin back into the script language: instructions with command and\n"
          "parameter names, decoded expressions, labels, variables with their initial values,\n"
          "the project settings and the error catalogue. Without -o the listing goes to\n"
          "standard output; with -o PROJECT_DIR it is written as a project that 'kestro-sdk\n"
          "asm' assembles to the same instructions. The script key comes from --title, else\n"
          "from the title in GAME_DIR/kestro.ini. Damaged data that no listing could say\n"
          "(a parameter given twice, a label name with a blank, an attribute past 4, ...) is\n"
          "refused with the file and what is wrong.");
      return 0;
    }
    if (args[i] == "-o" && i + 1 < args.size()) {
      out_dir = args[++i];
    } else if (args[i] == "--title" && i + 1 < args.size()) {
      title = args[++i];
      have_title = true;
    } else if (!args[i].empty() && args[i][0] == '-') {
      // An -o or --title that comes last, without its value, also ends here.
      say_error("dis", Text::unknown_option, {args[i]});
      return 2;
    } else if (game_dir.empty()) {
      game_dir = args[i];
    } else {
      say_error("dis", Text::too_many_arguments, {args[i]});
      return 2;
    }
  }
  if (game_dir.empty()) {
    say_error("dis", Text::needs_arguments, {"GAME_DIR"});
    return 2;
  }
  if (!have_title) {
    // If kestro.ini cannot be read or holds no title, the title stays empty and the disassembly is
    // still tried with it.
    std::string text;
    if (read_file(game_dir + "/kestro.ini", &text))
      if (auto t = parse_game_settings(text).get("title")) title = *t;
  }
  Listing listing;
  std::string error;
  if (!disassemble(game_dir, title, listing, error)) {
    say_error_text("dis", error);
    // Script files only read right with the game's own key.
    if (error.find("ktt0") != std::string::npos) say_error("dis", Text::dis_title_hint, {title});
    return 1;
  }
  if (out_dir.empty()) {
    std::printf("=== project.ini ===\n%s\n=== errors.txt ===\n%s", listing.project_ini.c_str(),
                listing.errors_txt.c_str());
    for (const auto& [name, text] : listing.scripts)
      std::printf("\n=== %s ===\n%s", name.c_str(), text.c_str());
    return 0;
  }
  auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  // The folder must exist before the files go in, and the chain stops at the first failure.
  // make_dirs takes no error string, so an empty error below means that the folder step failed.
  if (!make_dirs(out_dir) ||
      !write_file(out_dir + "/project.ini", bytes(listing.project_ini), &error) ||
      !write_file(out_dir + "/errors.txt", bytes(listing.errors_txt), &error)) {
    say_error_text("dis",
                   error.empty() ? message_text(Text::cannot_create_folder, {out_dir}) : error);
    return 1;
  }
  for (const auto& [name, text] : listing.scripts) {
    const std::string path = out_dir + "/" + name;
    // Script names can contain folders: with output folder p and name sub/a, this creates p/sub.
    // The result is not tested here, because the write that follows reports a missing folder.
    if (auto slash = path.rfind('/'); slash != std::string::npos) make_dirs(path.substr(0, slash));
    if (!write_file(path, bytes(text), &error)) {
      say_error_text("dis", error);
      return 1;
    }
  }
  return 0;
}

}  // namespace kestro::sdk

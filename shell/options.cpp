/*
 * Holds the help text and turns the argument list into options plus an action that main switches
 * on. The parser walks the arguments once from left to right, and options that take a value move
 * the shared index past it. The first mistake, or a request for help, version or info, ends the
 * walk at once, so later arguments are not checked. It opens no file and does not test whether a
 * folder exists; main and the engine work with the result.
 */
#include "shell/options.h"

#include <algorithm>
#include <cstdlib>

namespace kestro {

// The limits and defaults named here are plain text, not taken from the parser, so a change to an
// option has to be made in both places.
std::string usage_text() {
  return "Usage: kestro [options] [GAME_DIR]\n"
         "Runs the game in GAME_DIR (default: the folder of this program).\n"
         "\n"
         "Options:\n"
         "  --headless         no window and no sound device; time is virtual, so a run is\n"
         "                     deterministic (chosen automatically when no display exists)\n"
         "  --frames N         end after N frames\n"
         "  --script-time-limit SECONDS\n"
         "                     a script that runs this long without waiting is reported with\n"
         "                     its file and line (debug mode, headless) or the player is asked\n"
         "                     whether to stop it (default 5; 0: never)\n"
         "  --screenshot FILE  write window 0 as PNG at the end\n"
         "  --capture-every K DIR\n"
         "                     write window 0 as DIR/frame-NNNNNN.png every K frames\n"
         "  --title TEXT       the game's short title (the key of its script data); default:\n"
         "                     'title' in GAME_DIR/kestro.ini\n"
         "  --answers LIST     headless answers for message boxes, e.g. yes,no,ok (edit and\n"
         "                     exit answer the error dialog)\n"
         "  --language ja|en   the language of the engine's own messages (default: the locale;\n"
         "                     also 'language' in GAME_DIR/kestro.ini)\n"
         "  --input FILE       play the timed input steps of FILE (keys, mouse, wheel,\n"
         "                     joysticks, dropped files, answers); implies --headless\n"
         "  --audio-out FILE   write the sound of a headless run as a 16-bit stereo WAV file;\n"
         "                     implies --headless\n"
         "  --project DIR      a development run that compiles the sources in DIR with\n"
         "                     kestro-sdk before the game starts (and again on F5)\n"
         "  --compiler-time-limit SECONDS\n"
         "                     how long the script compiler may take before it is stopped\n"
         "                     and the compiled data on disk is used (default 60)\n"
         "  --verbose          print the engine's trace lines on stderr\n"
         "  --info             print the licence notices of the libraries in use\n"
         "  --version          print the version\n"
         "  --help             print this text\n"
         "  /ktcfg             start the engine settings tool of the game and end\n"
         "  /info              show the licence notices in the error dialog and end\n";
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& argv) {
  ParsedCommandLine r;
  auto& o = r.options;
  // The whole list is kept, program name included, because the '/' switches are recognised here
  // but acted on later from this copy.
  o.args = argv;
  // Returns a copy of r with the error set, so a branch can report and leave in one statement.
  auto fail = [&](std::string msg) {
    r.action = ParsedCommandLine::Action::error;
    r.message = std::move(msg);
    return r;
  };
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // Moves i onto the value, and the loop's own ++i then steps past it. The next argument is
    // taken whatever it looks like: "--title --help" sets the title to "--help". Null means the
    // list has ended.
    auto value = [&](const char* name) -> const std::string* {
      if (i + 1 >= argv.size()) return nullptr;
      (void)name;
      return &argv[++i];
    };
    if (a == "--help" || a == "-h") {
      r.action = ParsedCommandLine::Action::help;
      return r;
    } else if (a == "--version") {
      r.action = ParsedCommandLine::Action::version;
      return r;
    } else if (a == "--info") {
      r.action = ParsedCommandLine::Action::info;
      return r;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--frames") {
      const std::string* v = value("--frames");
      if (!v) return fail("--frames needs a number");
      char* end = nullptr;
      long long n = std::strtoll(v->c_str(), &end, 10);
      // *end is nonzero when text is left after the number, so "10x" is refused. A number too
      // large for long long is clamped by strtoll to the maximum and accepted.
      if (v->empty() || *end || n < 1)
        return fail("--frames needs a positive number, not '" + *v + "'");
      o.max_frames = n;
    } else if (a == "--script-time-limit") {
      const std::string* v = value("--script-time-limit");
      if (!v) return fail("--script-time-limit needs a number of seconds");
      char* end = nullptr;
      const double seconds = std::strtod(v->c_str(), &end);
      // An empty string would parse as 0, which is valid here, so it is tested by itself. The
      // negated comparison also refuses NaN, for which seconds < 0 would be false; the upper bound
      // refuses infinity and keeps the conversion below in range.
      if (v->empty() || *end || !(seconds >= 0) || seconds > 86400)
        return fail("--script-time-limit needs seconds from 0 to 86400, not '" + *v + "'");
      o.script_time_limit_ms = int64_t(seconds * 1000);
    } else if (a == "--screenshot") {
      const std::string* v = value("--screenshot");
      if (!v || v->empty()) return fail("--screenshot needs a file name");
      o.screenshot = *v;
    } else if (a == "--capture-every") {
      const std::string* k = value("--capture-every");
      // The two calls must stay in this order, as each moves i: "--capture-every 10 shots" takes
      // "10", then "shots". The second is made only if the first found something.
      const std::string* dir = k ? value("--capture-every") : nullptr;
      if (!dir || dir->empty()) return fail("--capture-every needs a frame count and a folder");
      char* end = nullptr;
      const long long n = std::strtoll(k->c_str(), &end, 10);
      if (k->empty() || *end || n < 1)
        return fail("--capture-every needs a positive frame count, not '" + *k + "'");
      o.capture_every = n;
      o.capture_dir = *dir;
    } else if (a == "--input") {
      const std::string* v = value("--input");
      if (!v || v->empty()) return fail("--input needs a file name");
      o.input_file = *v;
      // With this set, main does not look for a display at all, so the steps go to the headless
      // platform.
      o.headless = true;
    } else if (a == "--audio-out") {
      const std::string* v = value("--audio-out");
      if (!v || v->empty()) return fail("--audio-out needs a file name");
      o.audio_out = *v;
      o.headless = true;
    } else if (a == "--project") {
      const std::string* v = value("--project");
      if (!v || v->empty()) return fail("--project needs a folder");
      o.project_dir = *v;
    } else if (a == "--compiler-time-limit") {
      const std::string* v = value("--compiler-time-limit");
      if (!v) return fail("--compiler-time-limit needs a number of seconds");
      char* end = nullptr;
      const double seconds = std::strtod(v->c_str(), &end);
      if (v->empty() || *end || !(seconds > 0) || seconds > 86400)
        return fail("--compiler-time-limit needs seconds above 0 and up to 86400, not '" + *v +
                    "'");
      // The conversion drops fractions, so 0.0004 seconds would become 0 ms; the lower bound of 1
      // keeps a positive limit positive.
      o.compiler_time_limit_ms = std::max<int64_t>(1, int64_t(seconds * 1000));
    } else if (a == "--title") {
      const std::string* v = value("--title");
      // An empty title is accepted, unlike an empty file or folder name.
      if (!v) return fail("--title needs a text");
      o.title_utf8 = *v;
    } else if (a == "--language") {
      const std::string* v = value("--language");
      if (!v || (*v != "ja" && *v != "en"))
        return fail("--language needs ja (Japanese) or en (English)");
      o.language = *v;
    } else if (a == "--answers") {
      const std::string* v = value("--answers");
      if (!v) return fail("--answers needs a list such as yes,no");
      size_t start = 0;
      // With "yes,no" start goes 0, 4, 7 and the loop ends, since 7 is past the length 6. The <=
      // also admits the empty piece after a trailing comma, where substr at the length is still
      // valid.
      while (start <= v->size()) {
        size_t comma = v->find(',', start);
        if (comma == std::string::npos) comma = v->size();
        std::string word = v->substr(start, comma - start);
        start = comma + 1;
        // Empty pieces are skipped, so "yes,,no" gives two answers and an empty list gives none.
        if (word.empty()) continue;
        auto ans = platform::parse_box_answer(word);
        if (!ans)
          return fail("--answers: unknown answer '" + word +
                      "' (use yes, no, ok, cancel, edit or exit)");
        // Answers are appended, so a second --answers extends the first, while other repeated
        // options replace their value.
        o.answers.push_back(*ans);
      }
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      // A lone "-" does not come here; it is taken as a folder name below.
      return fail("unknown option '" + a + "' (see --help)");
    } else if (a.size() > 1 && a[0] == '/' && i == 1) {
      // The engine's own switches ("/ktcfg", "/info"); the start-up sequence reads them from the
      // command-line copy. Any other first argument starting with '/' is a folder.
      std::string lower;
      // Only A to Z are folded, whatever the locale, and only for the comparison: "/INFO" matches,
      // while a folder keeps its spelling.
      for (char c : a) lower.push_back(char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
      // A matching switch stores nothing here. After the first position the same word reaches the
      // last branch and counts as a folder.
      if (lower != "/ktcfg" && lower != "/info") {
        if (!o.game_dir.empty()) return fail("more than one game folder given");
        o.game_dir = a;
      }
    } else {
      // An empty game_dir stands for no folder given yet.
      if (!o.game_dir.empty())
        return fail("more than one game folder given: '" + o.game_dir + "' and '" + a + "'");
      o.game_dir = a;
    }
  }
  return r;
}

}  // namespace kestro

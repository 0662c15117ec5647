/*
 * Decides which script compiler a run starts and with what command line. choose_compiler goes from
 * the strongest reason to the weakest: a packaged game gets none, a compiler in the game folder
 * comes next, and only then a project folder together with the SDK. The file helpers turn the
 * project folder and the SDK program into absolute paths, since the command is given the game
 * folder as its working folder. Each way out without a compiler leaves a note.
 */
#include "host/development_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kestro::host {
namespace {

bool is_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_program(const std::string& path) {
  return is_file(path) && access(path.c_str(), X_OK) == 0;
}

// An empty folder stays empty, so it does not turn into the root folder.
std::string with_slash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  return dir;
}

// An absolute form of `path`; relative paths are taken from `base` (empty: the working folder).
std::string absolute(const std::string& path, const std::string& base) {
  std::string p = path;
  if (!p.empty() && p[0] != '/') {
    std::string from = base;
    if (from.empty()) {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd)) from = cwd;
    }
    p = with_slash(from) + p;
  }
  char real[PATH_MAX];
  // realpath needs an existing path and drops a trailing slash; when it fails, the joined path is
  // returned unresolved.
  if (realpath(p.c_str(), real)) return real;
  return p;
}

std::string find_sdk(const DevelopmentRunFacts& f) {
  // A $KESTRO_SDK that is not an executable file is passed over, and the search goes on.
  if (!f.sdk_variable.empty() && is_program(f.sdk_variable)) return absolute(f.sdk_variable, {});
  for (const char* rel : {"kestro-sdk", "tools/kestro-sdk"}) {
    const std::string p = f.executable_dir + rel;
    if (is_program(p)) return absolute(p, {});
  }
  size_t start = 0;
  const std::string& path = f.path_variable;
  // With <= the last entry is read too: in "/a:/b" the entries start at 0 and 3, then start
  // becomes 6, past the size of 5, and the loop ends.
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    const std::string dir = path.substr(start, colon - start);
    start = colon + 1;
    if (dir.empty()) continue;  // an empty entry would mean the working folder: not searched
    const std::string p = with_slash(dir) + "kestro-sdk";
    if (is_program(p)) return absolute(p, {});
  }
  return {};
}

// The "project" line of a kestro.ini text.
std::string project_setting_of(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      const char* ws = " \t\r";
      const size_t a = s.find_first_not_of(ws);
      if (a == std::string::npos) return std::string();
      return s.substr(a, s.find_last_not_of(ws) - a + 1);
    };
    // The first "project" line decides, even with an empty value. "project = ../src" with a CR at
    // its end gives "../src", as trim removes the CR.
    if (trim(line.substr(0, eq)) == "project") return trim(line.substr(eq + 1));
  }
  return {};
}

}  // namespace

CompilerChoice choose_compiler(const DevelopmentRunFacts& f) {
  CompilerChoice c;
  if (f.packaged) {
    c.note = "script compiler: a packaged game has no compiler link";
    return c;
  }
  for (const char* rel : {"system/KTCom/KTCom.exe", "system/KTCom/KTCom"}) {
    const std::string program = f.game_dir + rel;
    // Only a regular file is asked for here; the execute permission is not checked.
    if (!is_file(program)) continue;
    c.kind = CompilerChoice::Kind::game_compiler;
    c.command.program = program;
    c.command.args = {program, "kt"};
    c.command.working_dir = f.game_dir;
    return c;
  }
  // The first source that is set wins for good: a --project folder without project.ini ends in a
  // warning below, not in a try of the kestro.ini setting.
  std::string project;
  if (!f.project_option.empty())
    project = absolute(f.project_option, {});
  else if (!f.project_setting.empty())
    project = absolute(f.project_setting, f.game_dir);
  else if (is_file(f.game_dir + "project.ini"))
    project = absolute(f.game_dir, {});
  // An ordinary game folder ends here, so warn stays false and the note is only a trace line.
  if (project.empty()) {
    c.note =
        "script compiler: none in this game folder and no project folder; the compiled "
        "data is used as it is";
    return c;
  }
  // The slash is put back because absolute may have removed it.
  if (!is_file(with_slash(project) + "project.ini")) {
    c.note =
        "the project folder " + project + " has no project.ini; the compiled data is used as it is";
    c.warn = true;
    return c;
  }
  const std::string sdk = find_sdk(f);
  if (sdk.empty()) {
    c.note = "the project folder " + project +
             " is set, but the SDK (kestro-sdk) was found neither through $KESTRO_SDK, beside "
             "the runtime, in tools/ beside it, nor in PATH; the compiled data is used as it is";
    c.warn = true;
    return c;
  }
  c.kind = CompilerChoice::Kind::sdk;
  c.project_dir = project;
  c.command.program = sdk;
  c.command.args = {sdk, "asm", "--link", project};
  c.command.working_dir = f.game_dir;
  return c;
}

// Unlike choose_compiler, this does not ask for a project.ini in the folder it returns. A missing
// kestro.ini or an empty setting gives the game folder.
std::string project_dir_for_game(const std::string& game_dir) {
  const std::string dir = with_slash(game_dir);
  std::ifstream in(dir + "kestro.ini", std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    const std::string setting = project_setting_of(text.str());
    if (!setting.empty()) return absolute(setting, dir);
  }
  return absolute(dir, {});
}

}  // namespace kestro::host

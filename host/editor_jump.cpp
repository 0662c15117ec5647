/*
 * Opens a script file at a given line in the author's text editor. script_path turns a name from
 * the compiled data into a path, and jump_to_line does the rest: find_editor gives a program with
 * its leading arguments, editor_arguments adds the path and line in the form that program reads,
 * and a terminal editor is wrapped in a terminal command before the start. Commands stay lists of
 * separate arguments, so a path with spaces can remain one argument. An empty list from
 * find_editor means that no editor is known.
 */
#include "host/editor_jump.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/format.h"
#include "base/sjis.h"
#include "platform/system.h"

namespace kestro::host {

namespace {

// Both separators count, so a Windows-style path gives its last part too; a name without one comes
// back whole.
std::string file_name_of(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The Windows editors: the parameter formats the engine has always used, and the order of
// their arguments (q: the double quote for '%c', p: the path, l: the line).
struct WindowsEditor {
  const char* program;
  const char* format;
  const char* arguments;
};
constexpr WindowsEditor kWindowsEditors[] = {
    {"apsaly.exe", " /j%d %s", "lp"},         {"EmEditor.exe", " %c%s%c /l %d", "qpql"},
    {"Ginnie.exe", " %c%s%c /r%d", "qpql"},   {"GinnieFE.exe", " %c%s%c /r%d", "qpql"},
    {"Jcref.exe", " %c%s%c /r%d", "qpql"},    {"JmEdit2.exe", " %c%s%c/%d", "qpql"},
    {"K2Editor.exe", " %s /j%d", "pl"},       {"MIW.exe", " %c%s+%d%c", "qplq"},
    {"oseditor2.exe", " /j%d %s", "lp"},      {"otbedit.exe", " %s /r%d", "pl"},
    {"QXW32.exe", " -J%d %c%s%c", "lqpq"},    {"tepa.exe", " /j%d %c%s%c", "lqpq"},
    {"TeraPad.exe", " /jl=%d %s", "lp"},      {"whinny.exe", " %c%s/%d%c", "qplq"},
    {"WZEDITOR.exe", " %s /j%d", "pl"},       {"sakura.exe", " %c%s%c -Y=%d", "qpql"},
    {"hidemaru.exe", " /j%d %c%s%c", "lqpq"},
};

// A name with a slash is tested as a path and PATH is not searched. The built-in folder list
// serves only when PATH is unset; empty entries are skipped.
bool on_path(std::string_view program) {
  if (program.find('/') != std::string_view::npos)
    return access(std::string(program).c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + std::string(program)).c_str(), X_OK) == 0) return true;
  return false;
}

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> out;
  std::istringstream in{std::string(s)};
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// The desktop entry (name.desktop) in the XDG application folders.
std::optional<std::string> desktop_entry_exec(const std::string& entry) {
  std::vector<std::string> roots;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (data_home && *data_home)
    roots.push_back(data_home);
  else if (home && *home)
    roots.push_back(std::string(home) + "/.local/share");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  std::string d;
  while (std::getline(list, d, ':'))
    if (!d.empty()) roots.push_back(d);
  // The user's own folder comes first, so an entry there wins over a system one of the same name.
  // A root without the file, or whose file has no Exec line, falls through to the next.
  for (const auto& root : roots) {
    std::ifstream in(root + "/applications/" + entry);
    std::string line;
    bool in_entry = false;
    while (std::getline(in, line)) {
      // Other groups in a desktop file, such as its actions, can have Exec lines of their own;
      // only the main group's line is wanted.
      if (!line.empty() && line[0] == '[') in_entry = line == "[Desktop Entry]";
      if (in_entry && line.rfind("Exec=", 0) == 0) return line.substr(5);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string windows_editor_parameters(std::string_view program_file_name, std::string_view path,
                                      int line) {
  const std::string name = sjis_ascii_lower(program_file_name);
  for (const auto& e : kWindowsEditors) {
    if (sjis_ascii_lower(e.program) != name) continue;
    std::vector<FormatArg> args;
    for (const char* a = e.arguments; *a; ++a)
      args.push_back(*a == 'q'   ? FormatArg(int64_t('"'))
                     : *a == 'p' ? FormatArg(path)
                                 : FormatArg(int64_t(line)));
    return format_message(e.format, std::span<const FormatArg>(args));
  }
  return " " + std::string(path);
}

bool is_windows_editor(std::string_view program_file_name) {
  const std::string name = sjis_ascii_lower(program_file_name);
  for (const auto& e : kWindowsEditors)
    if (sjis_ascii_lower(e.program) == name) return true;
  return false;
}

std::vector<std::string> split_parameters(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  // have tells an empty quoted argument from a run of spaces: "" gives one empty argument, while
  // two spaces in a row give none.
  bool quoted = false, have = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      have = true;
    } else if (c == ' ' && !quoted) {
      if (have) out.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) out.push_back(cur);
  return out;
}

bool runs_in_terminal(std::string_view program) {
  // The folder and the case are dropped first, so /usr/bin/vim matches, but the whole name must be
  // equal: gvim is not a terminal editor here.
  const std::string n = sjis_ascii_lower(file_name_of(program));
  for (const char* t : {"vim", "vi", "nvim", "nano", "micro", "joe", "ne", "mcedit", "hx", "helix"})
    if (n == t) return true;
  return false;
}

std::vector<std::string> editor_arguments(const std::vector<std::string>& editor,
                                          std::string_view path, int line) {
  if (editor.empty()) return {};
  std::vector<std::string> out = editor;
  const std::string n = sjis_ascii_lower(file_name_of(editor[0]));
  const std::string ln = std::to_string(line);
  const std::string p(path);
  auto is = [&](std::initializer_list<const char*> names) {
    for (const char* x : names)
      if (n == x) return true;
    return false;
  };
  if (is({"code", "code-insiders", "code-oss", "codium", "vscodium"})) {
    out.insert(out.end(), {"-g", p + ":" + ln});
  } else if (is({"vim", "vi", "nvim", "gvim", "nano", "emacs", "emacsclient", "gedit", "micro"})) {
    out.insert(out.end(), {"+" + ln, p});
  } else if (is({"kate", "kwrite"})) {
    out.insert(out.end(), {"-l", ln, p});
  } else if (is({"subl", "sublime_text", "hx", "helix"})) {
    out.push_back(p + ":" + ln);
  } else if (is_windows_editor(n)) {
    for (auto& a : split_parameters(windows_editor_parameters(n, p, line)))
      out.push_back(std::move(a));
  } else {
    out.push_back(p);  // one argument, spaces and all
  }
  return out;
}

std::vector<std::string> desktop_exec_command(std::string_view exec_line) {
  std::vector<std::string> out;
  for (auto& w : split_parameters(exec_line)) {
    // The codes are dropped because editor_arguments adds the path itself. Only a word that is
    // exactly a code goes; one inside a longer word stays.
    if (w.size() == 2 && w[0] == '%') continue;  // %f, %F, %u, %U, %i, %c, %k
    out.push_back(std::move(w));
  }
  return out;
}

std::vector<std::string> find_editor() {
  for (const char* var : {"VISUAL", "EDITOR"}) {
    const char* v = std::getenv(var);
    // The first variable that is not empty ends the search, whether or not its program exists. The
    // value is split at whitespace only, so quotes do not group words.
    if (v && *v) return split_words(v);
  }
  // The desktop's default for text files, as xdg-mime answers it.
  if (!on_path("xdg-mime")) return {};
  std::string entry;
  if (FILE* p = popen("xdg-mime query default text/plain 2>/dev/null", "r")) {
    char buf[512];
    // Only the first line of the answer is read; its line end is removed below.
    if (std::fgets(buf, sizeof buf, p)) entry = buf;
    pclose(p);
  }
  while (!entry.empty() && (entry.back() == '\n' || entry.back() == ' ')) entry.pop_back();
  // The entry is joined to the applications folders as a file name, so one with a slash is
  // refused.
  if (entry.empty() || entry.find('/') != std::string::npos) return {};
  if (auto exec = desktop_entry_exec(entry)) return desktop_exec_command(*exec);
  return {};
}

std::optional<std::string> script_path(std::string_view source_dir, std::string_view file_sjis) {
  if (file_sjis.empty()) return std::nullopt;
  std::string name = sjis_to_utf8(replace_sjis_char(file_sjis, '\\', '/'));
  if (name[0] == '/') return std::nullopt;
  // A name from the compiled data stays inside the source folder.
  std::stringstream parts(name);
  std::string part;
  // Separators are already '/' here, so "..\a.txt" is refused as well. Only a whole part equal to
  // ".." counts; a name like "a..b.txt" passes.
  while (std::getline(parts, part, '/'))
    if (part == "..") return std::nullopt;
  std::string dir(source_dir);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + name;
}

std::string jump_to_line(const std::string& path, int line) {
  const std::vector<std::string> editor = find_editor();
  if (editor.empty())
    return "no text editor is known: set $VISUAL or $EDITOR (for example code, gedit or vim), or "
           "choose a default editor for text files on the desktop";
  std::vector<std::string> command = editor_arguments(editor, path, line);
  // The test uses editor[0], the editor itself, and the wrapping comes last because it needs the
  // finished command with path and line.
  if (runs_in_terminal(editor[0]))
    command = in_terminal(command, std::getenv("TERMINAL"),
                          [](const char* program) { return on_path(program); });
  if (!platform::start_program(command))
    return "the editor '" + command[0] + "' could not be started: check $VISUAL / $EDITOR";
  return {};
}

}  // namespace kestro::host

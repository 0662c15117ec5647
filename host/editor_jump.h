#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::host {

// Opening the failing script line in the author's text editor (the edit button of the error
// dialog). Pure functions build the command line; `jump_to_line` finds the editor and starts it.

// The parameter text the engine has always given the Windows editors it knows (the editor found
// by its program file name, compared without regard to case; the first row that matches wins),
// with a leading space: " /j12 C:\game\a.txt" and the like. Any other program gets " PATH".
std::string windows_editor_parameters(std::string_view program_file_name, std::string_view path,
                                      int line);

bool is_windows_editor(std::string_view program_file_name);

// Splits a Windows-style parameter text into arguments (spaces separate, double quotes group).
std::vector<std::string> split_parameters(std::string_view text);

// Editors that run inside a terminal (vim, nano, ...): started in the desktop's terminal.
bool runs_in_terminal(std::string_view program);

// The arguments for `editor` (a program with its own leading arguments, as in $VISUAL) to open
// `path` at `line`: the Linux editors' syntax first (VS Code and VSCodium "-g FILE:LINE"; Vim,
// Neovim, nano, Emacs and gedit "+LINE FILE"; Kate "-l LINE FILE"; Sublime "FILE:LINE"), then
// the Windows table, then the path alone.
std::vector<std::string> editor_arguments(const std::vector<std::string>& editor,
                                          std::string_view path, int line);

// `command` wrapped to run in a terminal window: $TERMINAL, else x-terminal-emulator, else the
// first of the usual terminals found on PATH (`find` answers whether a program exists).
template <typename Find>
std::vector<std::string> in_terminal(const std::vector<std::string>& command, const char* terminal,
                                     Find find);

// The program part of a desktop entry's Exec line, without its field codes (%f, %U, ...).
std::vector<std::string> desktop_exec_command(std::string_view exec_line);

// Where the editor comes from: $VISUAL, then $EDITOR, then the desktop's default for text files.
// Empty when none is known.
std::vector<std::string> find_editor();

// The full path of the script file: `source_dir` + the file name from the compiled data
// (Shift-JIS, '\' separators), as UTF-8 with '/'. Nothing for a name that leaves the folder.
std::optional<std::string> script_path(std::string_view source_dir, std::string_view file_sjis);

// Finds the editor and starts it on `path` at `line` without waiting. Returns an empty text, or
// what went wrong in words for the author (no editor known, the editor did not start).
std::string jump_to_line(const std::string& path, int line);

}  // namespace kestro::host

#include "host/editor_terminal.h"

#pragma once
// The terminal wrapper of editor_jump.h, a template so that tests can answer which programs exist.
#include <string>
#include <vector>

namespace kestro::host {

template <typename Find>
std::vector<std::string> in_terminal(const std::vector<std::string>& command, const char* terminal,
                                     Find find) {
  std::vector<std::string> out;
  if (terminal && *terminal) {
    out = {terminal, "-e"};
  } else if (find("x-terminal-emulator")) {
    out = {"x-terminal-emulator", "-e"};
  } else if (find("gnome-terminal")) {
    out = {"gnome-terminal", "--"};
  } else if (find("konsole")) {
    out = {"konsole", "-e"};
  } else if (find("xfce4-terminal")) {
    out = {"xfce4-terminal", "-x"};
  } else if (find("xterm")) {
    out = {"xterm", "-e"};
  }
  if (out.empty()) return command;  // no terminal: start it as it is
  out.insert(out.end(), command.begin(), command.end());
  return out;
}

}  // namespace kestro::host

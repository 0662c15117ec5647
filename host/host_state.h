#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_paths.h"
#include "host/registry_store.h"

namespace kestro::host {

// Starts a program: argv[0] found on PATH unless it names a folder; with `wait`, returns once
// it ended. False when it did not start.
using ProgramStarter = std::function<bool(const std::vector<std::string>& argv, bool wait)>;
bool start_host_program(const std::vector<std::string>& argv, bool wait);

// What the host commands keep for the run: where they may touch files, the registry stand-in,
// how programs are started (tests record the starts instead), and the edit dialog's last text.
struct HostState {
  HostPaths paths;
  RegistryStore registry;
  ProgramStarter start_program = start_host_program;
  std::string edit_text;  // Shift-JIS; replaced only when the dialog ends with OK
};

// The command line that opens `path` (UTF-8, on disk) as the desktop's file manager would: an
// executable file runs with the parameters, anything else goes to xdg-open.
std::vector<std::string> open_command(const std::string& path, std::string_view parameters_utf8);

// True for the addresses that may go to the browser: http, https and file URLs.
bool openable_url(std::string_view text);

}  // namespace kestro::host

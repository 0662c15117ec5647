/*
 * Helpers behind the host commands that start programs and open files or addresses. open_command
 * only builds an argument list and start_host_program runs such a list, so the choice of command
 * stays apart from the launch.
 */
#include "host/host_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include "host/editor_jump.h"
#include "platform/system.h"

namespace kestro::host {

namespace {

// Only the text is folded, so the prefix must be given in lower case.
bool starts_with_folded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool start_host_program(const std::vector<std::string>& argv, bool wait) {
  if (argv.empty()) return false;
  if (!wait) return platform::start_program(argv);
  // run_and_wait takes a path: a bare name is looked up through env, as the shell would.
  if (argv[0].find('/') != std::string::npos) return platform::run_and_wait(argv[0], argv) >= 0;
  std::vector<std::string> through_env{"/usr/bin/env"};
  through_env.insert(through_env.end(), argv.begin(), argv.end());
  return platform::run_and_wait(through_env[0], through_env) >= 0;
}

std::vector<std::string> open_command(const std::string& path, std::string_view parameters_utf8) {
  struct stat st {};
  // Folders usually carry the execute bit too, hence the test for a regular file. stat follows
  // links, so a link to a program counts as one.
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) {
    std::vector<std::string> argv{path};
    for (auto& p : split_parameters(parameters_utf8)) argv.push_back(std::move(p));
    return argv;
  }
  // The parameters are dropped on this branch; xdg-open gets the path alone.
  return {"xdg-open", path};
}

bool openable_url(std::string_view text) {
  return starts_with_folded(text, "http://") || starts_with_folded(text, "https://") ||
         starts_with_folded(text, "file://");
}

}  // namespace kestro::host

#pragma once
#include <string>
#include <utility>
#include <vector>

#include "vm/configuration.h"

namespace kestro::sdk {

// A game project's settings (project.ini): the short title (the script key) and everything that
// goes into ktbin/ktcfg.kbn.
struct Project {
  std::string title_utf8;
  // Caption in Shift-JIS. Without a setting, picture names without an extension try .png, .bmp,
  // .jpg, .gif, .psb, .webp and sound names .ogg, .wav (a list of zeros would find none).
  ProjectConfig config = [] {
    ProjectConfig c;
    c.image_extension_priority = {1, 2, 3, 4, 5, 6, 0, 0};
    c.sound_extension_priority[0] = 1;
    c.sound_extension_priority[1] = 2;
    return c;
  }();
  // Script sources in script-file number order; empty: every *.kts of the project, by name.
  std::vector<std::string> scripts;
};

// Parses project.ini. Errors are "file:line: message" lines appended to `errors`.
bool parse_project(const std::string& text, const std::string& file, Project& project,
                   std::vector<std::string>& errors);

// Parses an error catalogue source ("NNNNNN text" lines, UTF-8, escapes \n \t \\) into
// Shift-JIS entries in file order.
bool parse_catalogue(const std::string& text, const std::string& file,
                     std::vector<std::pair<int, std::string>>& entries,
                     std::vector<std::string>& errors);

// The SDK's own catalogue: a text for every number the runtime reports.
const std::string& default_catalogue_source();

}  // namespace kestro::sdk

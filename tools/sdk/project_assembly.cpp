/*
 * Reads a project folder into an AssembledProject: settings first, then the error catalogue, then
 * the scripts, whose names may come from the settings. Only an unreadable project.ini stops the
 * work early; later problems gather in one list, so a single run can report several.
 */
#include "tools/sdk/project_assembly.h"

#include <algorithm>
#include <filesystem>

#include "tools/sdk/ktbin_writer.h"

namespace kestro::sdk {

bool assemble_project(const std::string& project_dir, AssembledProject& out,
                      std::vector<std::string>& errors, std::string& unreadable,
                      const CompileOptions& options) {
  std::string text;
  const std::string project_file = project_dir + "/project.ini";
  if (!read_file(project_file, &text)) {
    unreadable = project_file;
    return false;
  }
  parse_project(text, project_file, out.project, errors);
  const std::string catalogue_file = project_dir + "/errors.txt";
  if (read_file(catalogue_file, &text))
    parse_catalogue(text, catalogue_file, out.catalogue, errors);
  else
    parse_catalogue(default_catalogue_source(), "(SDK catalogue)", out.catalogue, errors);
  std::vector<std::string> scripts = out.project.scripts;
  if (scripts.empty()) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(project_dir, ec))
      if (e.is_regular_file() && e.path().extension() == ".kts")
        scripts.push_back(e.path().filename().string());
    // Directory order is unspecified and a script's position becomes its file number, so sorting
    // keeps the output repeatable.
    std::sort(scripts.begin(), scripts.end());
  }
  const std::string base = project_dir + "/";
  compile_program(
      scripts,
      [&](const std::string& name, std::string* source) { return read_file(base + name, source); },
      out.program, errors, options);
  // Entries already in errors on entry count as failure too, so callers pass an empty list.
  return errors.empty();
}

}  // namespace kestro::sdk

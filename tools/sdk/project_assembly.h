#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tools/sdk/project.h"
#include "tools/sdk/script_compiler.h"

namespace kestro::sdk {

// A project folder read and compiled: project.ini, the error catalogue (the folder's errors.txt,
// else the SDK's own), and the script files (project.ini's list, else every .kts in the folder in
// name order). What `asm -o` writes and `asm --link` hands over are made from this.
struct AssembledProject {
  Project project;
  std::vector<std::pair<int, std::string>> catalogue;
  CompiledProgram program;
};

// False with `errors` empty when project.ini cannot be read (its path in `unreadable`); false
// with the diagnostics in `errors` when the project does not assemble.
bool assemble_project(const std::string& project_dir, AssembledProject& out,
                      std::vector<std::string>& errors, std::string& unreadable,
                      const CompileOptions& options = {});

}  // namespace kestro::sdk

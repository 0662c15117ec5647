#pragma once
// Whether a run is a development run, and which compiler it starts: the game's own compiler
// program under system/KTCom/, or our SDK for a project folder with sources.
#include <string>

#include "host/compiler_link.h"

namespace kestro::host {

struct DevelopmentRunFacts {
  bool packaged = false;
  std::string game_dir;         // absolute, trailing '/'
  std::string executable_dir;   // the runtime's folder, trailing '/'
  std::string project_option;   // --project DIR (as given; relative to the working folder)
  std::string project_setting;  // "project = DIR" of kestro.ini (relative to the game folder)
  std::string sdk_variable;     // $KESTRO_SDK
  std::string path_variable;    // $PATH
};

struct CompilerChoice {
  enum class Kind { none, game_compiler, sdk };
  Kind kind = Kind::none;
  CompilerCommand command;
  std::string project_dir;  // for the SDK
  // Why there is no link (a trace line), or a problem a person must hear of (then `warn`).
  std::string note;
  bool warn = false;
};

// Not packaged, and either the compiler program exists (system/KTCom/KTCom.exe, or KTCom
// without the extension; started with "kt" in the game folder) or a project folder is known
// (--project, then kestro.ini's setting, then the game folder itself when it holds
// project.ini), whose compiler is `kestro-sdk asm --link PROJECT_DIR` found through
// $KESTRO_SDK, beside the runtime, in tools/ beside it, then in PATH.
CompilerChoice choose_compiler(const DevelopmentRunFacts& facts);

// The project folder that the SDK compiles when it stands in for the game's compiler: the
// game folder's "project =" setting (relative to it), else the game folder itself.
std::string project_dir_for_game(const std::string& game_dir);

}  // namespace kestro::host

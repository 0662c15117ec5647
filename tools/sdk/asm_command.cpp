/*
 * Runs one assembly from the command line: it parses the project and output folders, lets
 * assemble_project fill a single AssembledProject, and writes the catalogue, configuration and
 * program under ktbin, then kestro.ini beside it. The output folder is made after the project has
 * assembled without errors. Compile messages go to stderr, the usage and the final summary to
 * stdout. The exit status is 0 for success or help, 1 when assembling or writing fails, and 2 for
 * bad arguments.
 */
#include <cstdio>

#include "tools/sdk/commands.h"
#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/messages.h"
#include "tools/sdk/project.h"
#include "tools/sdk/project_assembly.h"
#include "tools/sdk/script_compiler.h"
#include "tools/sdk/script_writer.h"

namespace kestro::sdk {

// kestro-sdk asm PROJECT_DIR -o GAME_DIR
int command_asm(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "--link")
    return command_asm_link(std::vector<std::string>(args.begin() + 1, args.end()));
  std::string project_dir, out_dir;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::puts(
          "Usage: kestro-sdk asm PROJECT_DIR -o GAME_DIR\n"
          "       kestro-sdk asm --link PROJECT_DIR   (started by the runtime; see --link --help)\n"
          "Assembles a game project into GAME_DIR/ktbin and writes GAME_DIR/kestro.ini.\n"
          "PROJECT_DIR holds project.ini (title, caption, window size, the script list and the\n"
          "other project settings), the script sources (*.kts, see docs/script-language.md)\n"
          "and optionally errors.txt (the error catalogue; the SDK's own otherwise).");
      return 0;
    }
    // Needs a following argument: a trailing -o fails this test and is reported by the next branch
    // as an unknown option. The value is taken as it is, so it may begin with '-', and a second -o
    // replaces the first.
    if (args[i] == "-o" && i + 1 < args.size())
      out_dir = args[++i];
    else if (!args[i].empty() && args[i][0] == '-') {
      say_error("asm", Text::unknown_option, {args[i]});
      return 2;
    } else if (project_dir.empty())
      project_dir = args[i];
    else {
      say_error("asm", Text::too_many_arguments, {args[i]});
      return 2;
    }
  }
  if (project_dir.empty() || out_dir.empty()) {
    say_error("asm", Text::needs_arguments, {"PROJECT_DIR -o GAME_DIR"});
    return 2;
  }
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  CompileOptions options;
  options.warnings = &warnings;
  AssembledProject assembled;
  std::string unreadable;
  // A false result without errors means that something could not be read, and `unreadable` names
  // it. With errors, control goes on so that the warnings are printed before them.
  if (!assemble_project(project_dir, assembled, errors, unreadable, options) && errors.empty()) {
    say_error("asm", Text::cannot_read, {unreadable});
    return 1;
  }
  const Project& project = assembled.project;
  const auto& catalogue = assembled.catalogue;
  const CompiledProgram& program = assembled.program;
  for (const auto& w : warnings) std::fprintf(stderr, "%s\n", w.c_str());
  if (!errors.empty()) {
    for (const auto& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    return 1;
  }
  std::string error;
  const std::string ktbin = out_dir + "/ktbin";
  if (!make_dirs(ktbin)) {
    say_error("asm", Text::cannot_create_folder, {ktbin});
    return 1;
  }
  Bytes settings;
  put_bytes(settings, "# Written by kestro-sdk asm\ntitle = " + project.title_utf8 + "\n");
  // The || chain writes in this order and stops at the first failure; what was written before it
  // is left in place.
  if (!write_file(ktbin + "/kte.kbn", write_error_catalogue(catalogue), &error) ||
      !write_file(ktbin + "/ktcfg.kbn", write_configuration(project.config), &error) ||
      !write_program(ktbin, program, script_key_for_title(project.title_utf8), &error) ||
      !write_file(out_dir + "/kestro.ini", settings, &error)) {
    say_error_text("asm", error);
    return 1;
  }
  size_t instructions = 0;
  for (const auto& f : program.files) instructions += f.instructions.size();
  std::printf(
      "kestro-sdk asm: %s\n",
      message_text(Text::asm_summary, {program.files.size(), instructions, program.labels.size(),
                                       program.declarations.size(), ktbin})
          .c_str());
  return 0;
}

}  // namespace kestro::sdk

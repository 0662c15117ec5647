// kestro-sdk VERB ...: the tools that make game data.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "tools/sdk/commands.h"
#include "tools/sdk/messages.h"

namespace {

// Connects a command-line word to its function. The function receives only the arguments after the
// verb, and what it returns becomes the exit status.
struct Verb {
  const char* name;
  int (*run)(const std::vector<std::string>&);
  const char* summary;
};

// Both the dispatch in main and the help listing read this table, so a new verb needs just one
// entry here.
const Verb kVerbs[] = {
    {"asm", kestro::sdk::command_asm, "assemble a game project into ktbin files"},
    {"pack", kestro::sdk::command_pack, "pack a folder into a pack archive (.kpf)"},
    {"update", kestro::sdk::command_update, "make an update archive (update1..9.kpf)"},
    {"list", kestro::sdk::command_list, "list the entries of a pack archive"},
    {"extract", kestro::sdk::command_extract, "extract the entries of a pack archive"},
    {"verify", kestro::sdk::command_verify, "check (and repair into a new file) a pack archive"},
    {"embed", kestro::sdk::command_embed, "make a packaged executable: runtime + archive"},
    {"dis", kestro::sdk::command_dis, "disassemble ktbin files into a project listing"},
    {"kcg", kestro::sdk::command_kcg, "convert a picture into a .kcg image"},
    {"sequence", kestro::sdk::command_sequence, "write a frame-sequence file from pictures"},
    {"commands", kestro::sdk::command_commands, "write the reference of every script command"},
    {"save-info", kestro::sdk::command_save_info, "list and check the data blocks of a save file"},
    {"new", kestro::sdk::command_new, "make a small game project to start from"},
};

// The stream is a parameter because requested help goes to stdout and help after a mistake to
// stderr. The name column is 10 wide, and the longest verb, "save-info", takes 9.
void usage(FILE* out) {
  using kestro::sdk::message_text, kestro::sdk::Text;
  std::fprintf(out, "%s\n\n%s\n", message_text(Text::usage_line).c_str(),
               message_text(Text::verbs_heading).c_str());
  for (const auto& v : kVerbs) std::fprintf(out, "  %-10s %s\n", v.name, v.summary);
  std::fprintf(out, "\n%s\n", message_text(Text::verb_help_hint).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // A copy or link of this program at a game's system/KTCom/ is that game's compiler.
  const char* self = std::strrchr(argv[0], '/');
  // Without a slash argv[0] is already the bare name.
  self = self ? self + 1 : argv[0];
  // The program name is compared without regard to case, but the single argument must be exactly
  // "kt". Any other call under this name continues as an ordinary verb call.
  if ((!strcasecmp(self, "KTCom.exe") || !strcasecmp(self, "KTCom")) && argc == 2 &&
      !std::strcmp(argv[1], "kt"))
    return kestro::sdk::run_as_game_compiler();
  // argc is tested first, so argv[1] is read only when it exists. A missing verb returns 2,
  // requested help 0.
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  for (const auto& v : kVerbs)
    if (!std::strcmp(argv[1], v.name))
      return v.run(std::vector<std::string>(argv + 2, argv + argc));
  kestro::sdk::say_error("", kestro::sdk::Text::unknown_verb, {argv[1]});
  usage(stderr);
  return 2;
}

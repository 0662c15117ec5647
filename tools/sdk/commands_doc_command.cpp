// kestro-sdk commands: the reference of every script command, made from the SDK's command table
// (docs/commands.md is this verb's output).
#include <cstdio>
#include <string>

#include "commands/command_context.h"
#include "tools/sdk/command_definitions.h"
#include "tools/sdk/commands.h"
#include "tools/sdk/ktbin_writer.h"
#include "vm/range_classes.h"

namespace kestro::sdk {

namespace {

std::string range_text(int range_class) {
  switch (range_class) {
    case 0:
      return "";
    case 1:
      return ">= 0";
    case 2:
      return ">= 1";
    case 24:
      return "colour or -1";
    case 25:
      return "colour";
    case 26:
      return "x inside the game window";
    case 27:
      return "y inside the game window";
    case 28:
      return "0..3";
    default:
      if (range_class < kFirstFixedRangeClass || range_class > kHighestRangeClass) return "";
      const RangeBounds b = kFixedRangeBounds[range_class - kFirstFixedRangeClass];
      return std::to_string(b.minimum) + ".." + std::to_string(b.maximum);
  }
}

std::string kind_text(const SdkParameter& p) {
  if (p.output) return "answer variable";
  if (p.variable) return "variable";
  if (p.literal) return "literal text";
  if (p.index) return "target (set by the assembler)";
  switch (p.kind) {
    case ParameterKind::numeric:
      return "number";
    case ParameterKind::text:
      return "text";
    case ParameterKind::raw:
      return "expression";
  }
  return "";
}

std::string parameter_text(const SdkParameter& p, size_t index) {
  std::string t = "`" + p.name + "` (" + std::to_string(index) + ", " + kind_text(p);
  const std::string range = range_text(p.range_class);
  if (!range.empty()) t += ", " + range;
  return t + ")";
}

}  // namespace

std::string commands_reference() {
  CommandTable runtime;
  runtime.bind_command_handlers();
  bind_command_handlers(runtime);
  std::string out =
      "# Script commands\n\n"
      "Made by `kestro-sdk commands -o docs/commands.md` from the SDK's command table, the one\n"
      "definition that the assembler, the disassembler and the runtime's named ids share; do not\n"
      "edit it by hand. A parameter is written `name=value` in the script language\n"
      "(docs/script-language.md); `pN` names parameter index N of any command. Each parameter\n"
      "shows its index, what it takes and the range the runtime checks before the command\n"
      "runs. \"runs\" says whether this runtime carries out the command yet; a command that does\n"
      "not stops the game with error 900050.\n\n"
      "| id | command | runs | parameters |\n"
      "|---|---|---|---|\n";
  for (const SdkCommand& c : command_definitions()) {
    const CommandHandler h = runtime.handlers[size_t(c.id)];
    const bool runs = h != &default_command_handler;
    std::string params;
    if (!c.parameters_known) {
      params = "not defined yet: any `pN` is accepted as a number";
    } else {
      for (size_t i = 0; i < c.parameters.size(); ++i) {
        if (!c.parameters[i].defined) continue;
        if (!params.empty()) params += ", ";
        params += parameter_text(c.parameters[i], i);
      }
    }
    out += "| " + std::to_string(c.id) + " | `" + c.name + "` | " + (runs ? "yes" : "no") + " | " +
           params + " |\n";
  }
  return out;
}

// kestro-sdk commands [-o FILE]
int command_commands(const std::vector<std::string>& args) {
  std::string out_file;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::puts(
          "Usage: kestro-sdk commands [-o FILE]\n"
          "Writes the reference of every script command (id, name, whether this runtime runs\n"
          "it, and each parameter with its index, kind and checked range) as Markdown, to\n"
          "standard output or to FILE. docs/commands.md is made this way.");
      return 0;
    }
    if (args[i] == "-o" && i + 1 < args.size()) {
      out_file = args[++i];
    } else {
      std::fprintf(stderr, "kestro-sdk commands: unexpected argument '%s' (see --help)\n",
                   args[i].c_str());
      return 2;
    }
  }
  const std::string text = commands_reference();
  if (out_file.empty()) {
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  std::string error;
  if (!write_file(out_file, Bytes(text.begin(), text.end()), &error)) {
    std::fprintf(stderr, "kestro-sdk commands: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace kestro::sdk

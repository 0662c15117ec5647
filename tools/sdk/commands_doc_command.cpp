// kestro-sdk commands: the reference of every script command, made from the SDK's command table
// (docs/commands.md is this verb's output).
#include <cstdio>
#include <string>

#include "commands/command_context.h"
#include "tools/sdk/command_definitions.h"
#include "tools/sdk/commands.h"
#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/messages.h"
#include "vm/range_classes.h"

namespace kestro::sdk {

namespace {

// Turns a range class into the wording of the range column. Classes 0 to 2 and 24 to 28 have their
// own text here; other classes take their bounds from kFixedRangeBounds, where the entry for
// kFirstFixedRangeClass sits at index 0.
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
      // This test has to come before the table read: a class below kFirstFixedRangeClass would
      // give a negative index, and one above kHighestRangeClass is not looked up either. Both give
      // an empty cell, the same as class 0.
      if (range_class < kFirstFixedRangeClass || range_class > kHighestRangeClass) return "";
      const RangeBounds b = kFixedRangeBounds[range_class - kFirstFixedRangeClass];
      return std::to_string(b.minimum) + ".." + std::to_string(b.maximum);
  }
}

// The flags are tested before the kind because they narrow it: an output parameter is numeric and
// a literal one is raw, so the kind alone would call them "number" and "expression". If several
// flags are set, the first one tested decides.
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

// A table cell: the pipe would end the cell.
std::string cell(const std::string& text) {
  // Only the pipe changes, so a text such as a|b becomes a\|b.
  std::string out;
  for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out;
}

// Compares the handler slot of the command with the default handler, so the answer means something
// only after the handlers are bound. The id is used as an index without a check and must be one
// from the command table.
bool command_runs(const CommandTable& runtime, int id) {
  return runtime.handlers[size_t(id)] != &default_command_handler;
}

}  // namespace

std::string commands_reference() {
  // Both binding calls come before the first table row, since command_runs reads the handler slots
  // they work on.
  CommandTable runtime;
  runtime.bind_command_handlers();
  bind_command_handlers(runtime);
  std::string out =
      "# Script commands\n\n"
      "Made by `kestro-sdk commands -o docs/commands.md` from the SDK's command table, the one\n"
      "definition that the assembler, the disassembler and the runtime's named ids share; do not\n"
      "edit it by hand. A parameter is written `name=value` in the script language\n"
      "(docs/script-language.md); `pN` names parameter index N of any command. \"runs\" says\n"
      "whether this runtime carries out the command yet; a command that does not stops the game\n"
      "with error 900050, which names it.\n\n"
      "| id | command | runs | what it does |\n"
      "|---|---|---|---|\n";
  for (const SdkCommand& c : command_definitions()) {
    std::string what = c.description;
    // The note about undefined parameters follows the description after "; ", or stands alone when
    // the description is empty.
    if (!c.parameters_known)
      what += std::string(what.empty() ? "" : "; ") +
              "its parameters are not defined yet: any `pN` is accepted as a number";
    out += "| " + std::to_string(c.id) + " | `" + c.name + "` | " +
           (command_runs(runtime, c.id) ? "yes" : "no") + " | " + cell(what) + " |\n";
  }
  out +=
      "\n## Parameters\n\n"
      "Each parameter with its index, what it takes, the range the runtime checks before the\n"
      "command runs, and what it means (units and default where they are written down; an empty\n"
      "cell where nothing is). A parameter whose meaning says \"asks\" chooses what a query\n"
      "command answers: the first one given decides. Relative forms (`x+=4`) change the current\n"
      "value where the command keeps one.\n";
  for (const SdkCommand& c : command_definitions()) {
    // A command without parameters, or with placeholders only, gets no section; otherwise its
    // table would be a header without rows.
    bool any = false;
    for (const SdkParameter& p : c.parameters) any = any || p.defined;
    if (!any) continue;
    out += "\n### " + std::to_string(c.id) + " `" + c.name + "`\n\n" +
           "| index | parameter | takes | range | meaning |\n|---|---|---|---|---|\n";
    for (size_t i = 0; i < c.parameters.size(); ++i) {
      const SdkParameter& p = c.parameters[i];
      // Placeholders are skipped while i keeps counting, so the index column shows the real
      // parameter index: with a placeholder at 1, the rows read 0, 2.
      if (!p.defined) continue;
      out += "| " + std::to_string(i) + " | `" + p.name + "` | " + kind_text(p) + " | " +
             range_text(p.range_class) + " | " + cell(p.description) + " |\n";
    }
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
          "it, what it does, and each parameter with its index, kind, checked range and\n"
          "meaning) as Markdown, to standard output or to FILE. docs/commands.md is made this\n"
          "way.");
      return 0;
    }
    // An -o without a file name after it falls through to the unknown option error. If -o is given
    // twice, the last file wins.
    if (args[i] == "-o" && i + 1 < args.size()) {
      out_file = args[++i];
    } else {
      say_error("commands", Text::unknown_option, {args[i]});
      return 2;
    }
  }
  const std::string text = commands_reference();
  if (out_file.empty()) {
    // fputs writes the text as it is; as a printf format, a percent sign in a description would be
    // taken as a conversion.
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  std::string error;
  if (!write_file(out_file, Bytes(text.begin(), text.end()), &error)) {
    say_error_text("commands", error);
    return 1;
  }
  return 0;
}

}  // namespace kestro::sdk

// The SDK's script language: assembling arbitrary source must end in errors, never a crash; what
// assembles must disassemble.
#include <string>

#include "tools/sdk/disassembler.h"
#include "tools/sdk/script_compiler.h"

// Feeds the input to the compiler as main.kts, then decodes the argument expressions of whatever
// program comes back. Errors are collected but not consulted, so a partly built program is walked
// too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kestro::sdk::CompiledProgram program;
  std::vector<std::string> errors;
  kestro::sdk::compile_program(
      {"main.kts"},
      [&](const std::string& name, std::string* out) {
        *out = name == "main.kts" ? text : "";
        // Every requested name counts as found; those other than main.kts read as empty.
        return true;
      },
      program, errors);
  for (const auto& f : program.files)
    for (const auto& in : f.instructions)
      for (const auto& a : in.arguments)
        if (a.offset <= f.expressions.size() && a.length <= f.expressions.size() - a.offset) {
          // Testing the offset first keeps the subtraction from wrapping.
          std::string decoded;
          kestro::sdk::decode_expression(
              kestro::sdk::Bytes(f.expressions.begin() + a.offset,
                                 f.expressions.begin() + a.offset + a.length),
              decoded);
        }
  return 0;
}

#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/message_language.h"
#include "tools/sdk/ktbin_writer.h"

namespace kestro::sdk {

// What the script assembler makes of a project's sources; the ktbin writers turn it into files.
struct CompiledArgument {
  uint8_t parameter = 0;
  uint8_t operator_byte = 0;
  uint16_t type_word = 0;  // low byte: expression type 1..4
  uint32_t length = 0;     // expression length, or an instruction index for block/loop targets
  uint32_t offset = 0;     // inside the file's expression section
};

struct CompiledInstruction {
  uint8_t command = 0;
  uint16_t word = 0;  // counts of the call and return commands
  int32_t line = 0;
  std::vector<CompiledArgument> arguments;
};

struct CompiledFile {
  std::string name;  // as listed in ktt_list.kbn (Shift-JIS)
  std::vector<CompiledInstruction> instructions;
  Bytes expressions;
};

struct CompiledLabel {
  std::string name;  // Shift-JIS
  int32_t instruction = 0;
  uint16_t file = 0;
  uint8_t block_depth = 0;
  uint8_t loop_depth = 0;
};

struct CompiledDeclaration {
  uint8_t scope = 1;  // 1 global, 2 file, 3 system
  uint8_t attribute = 1;
  uint16_t file = 0;
  uint16_t id = 0;
  uint8_t type = 1;  // 1 integer, 2 real, 3 text
  std::vector<int32_t> dimensions;
  int64_t integer = 0;
  double real = 0;
  Bytes text_code;   // expression bytes of a text initial value
  std::string name;  // the source name (not written to the compiled data)
};

struct CompiledProgram {
  std::vector<CompiledFile> files;
  std::vector<CompiledLabel> labels;  // in source order; the writer sorts them by hash
  std::vector<CompiledDeclaration> declarations;
  int32_t highest_variable_id = 999;
};

// Reads a source file by its name relative to the project (scripts and included files).
using SourceReader = std::function<bool(const std::string& name, std::string* text)>;

struct CompileOptions {
  // The language of the diagnostics; the environment's when not given.
  std::optional<MessageLanguage> language;
  // Receives "file:line: message" lines about things that assemble but are probably wrong (a
  // game without the label SYSTEM_START); none are made when it is null.
  std::vector<std::string>* warnings = nullptr;
};

// Assembles the script files `scripts` (in script-file number order). Errors are
// "file:line: message" lines; returns true when there were none. Constant label names of jumps,
// calls and task starts must name labels of the program.
bool compile_program(const std::vector<std::string>& scripts, const SourceReader& read,
                     CompiledProgram& program, std::vector<std::string>& errors,
                     const CompileOptions& options = {});

// Compiles one expression of the script language to byte code (no variables but $N), for the
// disassembler's check that a decoded expression reassembles to the same bytes. Returns false
// on a syntax error; `type` receives the expression type the assembler would choose.
// `variable_types` gives the type (1 integer, 2 real, 3 text) of declared ids.
bool compile_expression_text(const std::string& text, Bytes& code, int& type,
                             const std::map<int, int>* variable_types = nullptr);

// Encodes the parameter counts of a call or return instruction into its command word.
uint16_t encode_call_word(int integers, int reals, int texts);
void decode_call_word(uint16_t word, int& integers, int& reals, int& texts);

// A text constant token ("M", delimiter, escaped characters, delimiter) holding `sjis`.
Bytes text_constant_code(const std::string& sjis);

}  // namespace kestro::sdk

#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "vm/command_table.h"
#include "vm/expression_services.h"
#include "vm/variable_store.h"

namespace kestro {

class ErrorReporter;
class FileLayer;

inline constexpr int32_t kScriptFormatVersion = 555;
inline constexpr uint32_t kResolvedJumpFlag = 0x10000000;
inline constexpr size_t kArgumentRecordSize = 12;

// Numbers of the structural checks on compiled data (the compiler never writes such files, but
// a damaged or hostile file must be refused, not read out of bounds).
inline constexpr int kErrorCompiledFileDamaged = 901050;  // file name: truncated or damaged
inline constexpr int kErrorScriptFileDamaged = 901060;    // file name
inline constexpr int kErrorCommandIdTooLarge = 901070;    // file name, instruction, command id
inline constexpr int kErrorLabelTableDamaged = 901080;    // file name
inline constexpr int kErrorDeclarationsDamaged = 901090;  // file name
inline constexpr int kErrorScriptListDamaged = 901030;    // listed number not below the count

// One argument record of a compiled instruction, decoded.
struct ArgumentRecord {
  uint8_t parameter = 0;
  uint8_t operator_byte = 0;  // relative form: 0 replace, 1 add, 2 subtract, ...
  uint16_t type_word = 0;     // low byte: expression type 1..4
  uint32_t length = 0;
  uint32_t offset = 0;
};

// A loaded ktt%05d.kbn: the unscrambled image and the per-instruction tables built from it.
struct ScriptFile {
  int32_t number = -1;
  bool loaded = false;  // false: the record exists but reading the file failed
  std::vector<uint8_t> image;
  uint32_t instruction_count = 0;
  size_t instruction_offset = 0;  // sections inside `image`
  size_t argument_offset = 0;
  size_t argument_size = 0;
  size_t expression_offset = 0;
  size_t expression_size = 0;
  size_t line_offset = 0;
  std::vector<CommandHandler> entry_handlers;    // handler array 0
  std::vector<CommandHandler> command_handlers;  // handler array 1
  std::vector<uint8_t> command_ids;
  std::vector<uint8_t> argument_counts;
  std::vector<uint16_t> command_words;
  std::vector<uint32_t> first_argument;  // byte offset of each instruction's first argument record

  // Position 0-based. Inline: out of line, the record went back through memory in pieces and
  // the caller's wider loads of it stalled.
  ArgumentRecord argument(uint32_t instruction, uint32_t position) const {
    const uint8_t* p = image.data() + first_argument[instruction] + position * kArgumentRecordSize;
    ArgumentRecord a;
    a.parameter = p[0];
    a.type_word = load_le16(p + 2);
    a.operator_byte = uint8_t(a.type_word >> 8);
    a.length = load_le32(p + 4);
    a.offset = load_le32(p + 8);
    return a;
  }
  // Writes a changed length or type word back into the argument record (label resolution).
  void set_argument_length(uint32_t instruction, uint32_t position, uint32_t length);
  void set_argument_type_word(uint32_t instruction, uint32_t position, uint16_t word);
  // The expression bytes of an argument; empty when the record points outside the section
  // (resolved jump records and instruction indexes carry no expression).
  std::span<const uint8_t> expression(const ArgumentRecord& a) const;
  int32_t line(uint32_t instruction) const {
    if (instruction >= instruction_count) return 0;
    return int32_t(load_le32(image.data() + line_offset + size_t(instruction) * 4));
  }
};

struct Label {
  std::string name;  // Shift-JIS
  uint32_t hash = 0;
  int32_t instruction = 0;
  uint16_t file = 0;
  uint8_t block_depth = 0;
  uint8_t loop_depth = 0;
};

// The compiled script data of a game: command table, header, script-file list, variable
// declarations, labels and the script files loaded so far. Each loader has a form over a file
// image (for tests and fuzzing) and the start-up sequence loads them all through the file layer.
class ScriptData {
 public:
  ScriptData(ErrorReporter& errors, FileLayer& files);

  void set_script_key(std::array<uint8_t, 4> key) { key_ = key; }
  // The evaluator used for label names and text initial values; without one, labels are left to
  // be looked up when their jump runs and text initial values must be lone text constants.
  void set_expression_services(ExpressionServices* services) { expressions_ = services; }
  // The dispatcher's part of binding: called after every slot got its default handler, each
  // time ktc.kbn is loaded, so that implemented commands replace the defaults.
  void set_handler_binder(std::function<void(CommandTable&)> binder) {
    handler_binder_ = std::move(binder);
  }
  // The common handler of array 0 (it runs while the game is paused); until one is set, array 0
  // holds the command handlers themselves.
  void set_entry_handler(CommandHandler handler) { entry_handler_ = handler; }
  // Off: script files keep their argument records as written (the disassembler's view).
  void set_resolve_labels(bool on) { resolve_labels_ = on; }

  // The start-up order: command table, header, list, declarations, start-up variables, labels.
  // Returns 0, or -1 after the first failure (already reported).
  int load_all();

  int load_command_table();
  int load_command_table(std::span<const uint8_t> image);
  int load_script_header();
  int load_script_header(std::span<const uint8_t> image);
  int load_script_list();
  int load_script_list(std::span<const uint8_t> image);
  int load_variable_declarations();
  int load_variable_declarations(std::vector<uint8_t> image);
  int create_variables(int32_t file);  // -1: the start-up scopes 1 and 3
  // Sets every global variable (scope 1) whose type and attribute are selected back to its
  // declared dimensions and initial value (the text and array command's reset): 0 or -1.
  int reset_global_variables(
      const std::function<bool(VariableType type, uint8_t attribute)>& selected);
  int load_labels();
  int load_labels(std::span<const uint8_t> image);
  // 1 when the file is (or already was) loaded, 0 when reading it failed.
  int load_script_file(int32_t number);
  int install_script_file(int32_t number, std::vector<uint8_t> image);
  int32_t find_label(std::string_view name) const;

  // --- what the loaders built ----------------------------------------------------------------
  CommandTable commands;
  VariableStore variables;
  int32_t highest_variable_id = -1;
  int32_t published_value = 0;            // ktt.kbn offset 12, a system value
  std::vector<std::string> script_names;  // by script-file number, Shift-JIS
  std::vector<int32_t> script_values;     // per-file values, in record order
  std::vector<Label> labels;
  std::array<int32_t, 256> label_buckets{};
  // Inline: every dispatched instruction looks up its file.
  const ScriptFile* script_file(int32_t number) const {
    return uint32_t(number) < files_by_number_.size() ? files_by_number_[size_t(number)].get()
                                                      : nullptr;
  }
  ScriptFile* script_file(int32_t number) {
    return uint32_t(number) < files_by_number_.size() ? files_by_number_[size_t(number)].get()
                                                      : nullptr;
  }

 private:
  using DeclarationFilter =
      std::function<bool(uint8_t scope, uint16_t file, uint8_t type, uint8_t attribute)>;
  // Creates every declared variable that `taken` selects, with its declared value.
  int create_declared(const DeclarationFilter& taken);
  bool evaluate_text(std::span<const uint8_t> code, int type, std::string& out);

  ErrorReporter& errors_;
  FileLayer& files_;
  ExpressionServices* expressions_ = nullptr;
  bool resolve_labels_ = true;
  std::function<void(CommandTable&)> handler_binder_;
  CommandHandler entry_handler_ = nullptr;
  std::array<uint8_t, 4> key_{};
  std::vector<uint8_t> declarations_;  // the ktv.kbn image, scanned again per script file
  std::vector<std::unique_ptr<ScriptFile>> files_by_number_;
};

// The name of script file n inside the game ("ktbin\\ktt00012.kbn").
std::string script_file_name(int32_t number);

// XORs one section with the script key, the key index restarting at every section.
void unscramble_section(std::span<uint8_t> section, const std::array<uint8_t, 4>& key);

// The evaluator's reading of a lone text-constant token ("M" delimiter chars delimiter), with its
// escapes; false for anything else. Good enough for label names and text initial values until an
// evaluator is attached, and the assembler's inverse.
bool read_constant_text(std::span<const uint8_t> code, std::string& out);

}  // namespace kestro

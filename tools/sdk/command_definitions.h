#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "vm/command_table.h"

namespace kestro::sdk {

struct SdkParameter {
  std::string name;
  ParameterKind kind = ParameterKind::numeric;
  uint8_t range_class = 0;
  bool literal = false;     // raw, but the expression bytes are the text itself (append literal)
  bool index = false;       // raw, the length field holds an instruction index (block/loop targets)
  bool output = false;      // numeric, names the variable that receives an answer of any type
  bool variable = false;    // numeric, names a variable element of any type to work on
  bool defined = true;      // false for a placeholder that keeps the later indexes in place
  std::string description;  // meaning, units, default; empty where none is written down
};

struct SdkCommand {
  int id = 0;
  std::string name;
  std::vector<SdkParameter> parameters;  // by parameter index
  bool parameters_known = true;          // false: only the name is defined so far
  std::string description;               // what it does, in a few words
};

// The 121 command definitions (ids 0..120), from the one source table in command_definitions.cpp.
const std::vector<SdkCommand>& command_definitions();
const SdkCommand* find_command(std::string_view name);
// The parameter index of `name` in `command`, or -1. "pN" always names index N.
int find_parameter(const SdkCommand& command, std::string_view name);

// The runtime's view of the same table (what ktc.kbn carries).
CommandTable command_table_for_ktc();

// The texts of the standard library's file error numbers 0..36, in ktc.kbn.
const std::vector<std::string>& file_error_texts();

}  // namespace kestro::sdk

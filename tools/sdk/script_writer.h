#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/script_compiler.h"
#include "vm/command_table.h"

namespace kestro::sdk {

// Writers of the compiled script files. Signatures fill the bytes the runtime does not read.
Bytes write_command_table(const CommandTable& table);                       // ktc.kbn
Bytes write_script_header(int32_t highest_variable_id, int32_t published);  // ktt.kbn
Bytes write_script_list(const std::vector<std::string>& names,
                        const std::vector<int32_t>& values);                     // ktt_list.kbn
Bytes write_declarations(const std::vector<CompiledDeclaration>& declarations);  // ktv.kbn
// ktl.kbn: sorted by the top byte of the name hash, with the 256 bucket starts.
Bytes write_labels(const std::vector<CompiledLabel>& labels);
// ktt%05d.kbn, every section scrambled with the script key.
Bytes write_script_file(const CompiledFile& file, const std::array<uint8_t, 4>& key);

// The script key of a short title (UTF-8): CRC-32 of its Shift-JIS bytes, high byte first.
std::array<uint8_t, 4> script_key_for_title(const std::string& title_utf8);

// Writes every ktbin file of a compiled program into `ktbin_dir`. False with `error` set.
bool write_program(const std::string& ktbin_dir, const CompiledProgram& program,
                   const std::array<uint8_t, 4>& key, std::string* error);

}  // namespace kestro::sdk

#pragma once
// How the disassembler spells values in a listing, so that the assembler reads back the same
// bytes; and the checks that tell when it cannot.
#include <span>
#include <string>
#include <vector>

namespace kestro::sdk {

// A Shift-JIS text as a quoted UTF-8 constant, with the escapes the assembler's lexer reads.
std::string quote_text(const std::string& sjis);

// Bytes as lowercase hexadecimal pairs (the body of code"...").
std::string hex_text(std::span<const uint8_t> bytes);

// A finite double as a real constant that reads back to the same bits.
std::string real_text(double v);

// True when a Shift-JIS text comes back unchanged from UTF-8: a listing is UTF-8, and a byte
// sequence that does not convert would come back as '?'.
bool survives_utf8(const std::string& sjis);

// True when `sjis` can stand as a label name on a label line: the assembler ends the name at a
// blank or a comment, and a line break would end the line.
bool sayable_label_name(const std::string& sjis);

// The file names a listing writes the script files under (UTF-8), by script-file number: each
// its own name when the assembler reads the file back by it, else scriptNNNNN.kts.
std::vector<std::string> script_file_names(const std::vector<std::string>& sjis_names);

}  // namespace kestro::sdk

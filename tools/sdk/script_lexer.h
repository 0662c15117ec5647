#pragma once
// The script assembler's tokens: shared by its expression parser and its statement compiler.
#include <cstdint>
#include <string>
#include <vector>

#include "base/message_language.h"

namespace kestro::sdk {

enum class Tok { ident, integer, real, text, op, end };

struct Token {
  Tok kind = Tok::end;
  std::string text;  // identifier / operator spelling / text constant (Shift-JIS)
  int64_t integer = 0;
  double real = 0;
};

// Splits a line of source into tokens, the last one Tok::end; a comment ends the line. False with
// `error` set for a character or constant the language does not have.
bool lex_line(const std::string& s, std::vector<Token>& out, std::string& error,
              MessageLanguage language = MessageLanguage::english);

}  // namespace kestro::sdk

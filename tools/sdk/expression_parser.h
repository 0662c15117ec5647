#pragma once
// The script assembler's expressions: parsed from tokens, typed and encoded as postfix byte code.
// Shared by the statement compiler and compile_expression_text.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/message_language.h"
#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/messages.h"
#include "tools/sdk/script_lexer.h"

namespace kestro::sdk {

// --- symbols ------------------------------------------------------------------------------------

enum class VType { integer, real, text };

struct Variable {
  uint16_t id = 0;
  VType type = VType::integer;
};

struct Symbols {
  std::map<std::string, Variable> globals;
  std::vector<std::map<std::string, Variable>> per_file;
  int file = -1;
  std::optional<Variable> find(const std::string& name) const {
    if (file >= 0 && size_t(file) < per_file.size()) {
      auto it = per_file[size_t(file)].find(name);
      if (it != per_file[size_t(file)].end()) return it->second;
    }
    auto it = globals.find(name);
    if (it != globals.end()) return it->second;
    return std::nullopt;
  }
};

// --- expressions --------------------------------------------------------------------------------

struct Expr {
  Bytes code;
  VType type = VType::integer;
  bool uses_real = false;
  bool is_constant = false;  // a lone numeric literal (for folding a unary minus)
};

void emit_integer(Bytes& b, int64_t v);
void emit_real(Bytes& b, double v);
void emit_op(Bytes& b, char op);

class ExpressionParser {
 public:
  // Deeper nesting is refused rather than parsed: the parser recurses once per level, and a
  // line of a few thousand parentheses or minus signs would otherwise exhaust the stack.
  static constexpr int kMaxNesting = 256;

  ExpressionParser(const std::vector<Token>& t, size_t& pos, const Symbols* symbols)
      : t_(t), pos_(pos), symbols_(symbols) {}
  std::string error;
  // The language of `error`.
  MessageLanguage language = MessageLanguage::english;

  bool parse(Expr& out) { return parse_binary(out, 0); }

  // A variable reference (value, handle, indexed or whole); used for assignment targets too.
  bool parse_reference(Expr& out, uint8_t prefix);

 private:
  bool fail(Text id, std::initializer_list<FormatArg> args = {}) {
    if (error.empty()) error = message_text(language, id, args);
    return false;
  }
  bool is_op(const char* s) const { return t_[pos_].kind == Tok::op && t_[pos_].text == s; }

  bool lookup(const std::string& name, Variable& v);

  static int precedence(const std::string& op);
  static char opcode(const std::string& op);

  bool parse_binary(Expr& out, int min_prec);
  bool parse_unary(Expr& out);
  bool parse_prefixed(Expr& out);
  bool parse_primary(Expr& out);

  const std::vector<Token>& t_;
  size_t& pos_;
  const Symbols* symbols_;
  int nesting_ = 0;  // operands being parsed around the current one
};

int expression_type(const Expr& e);

}  // namespace kestro::sdk

/*
 * Turns the tokens of an expression into postfix byte code in one pass, with no syntax tree:
 * operands append their code to an Expr, and the operator's code follows them. The type travels
 * along in the same Expr, so mixing text with numbers is refused while parsing. Control runs from
 * parse_binary through parse_unary and parse_prefixed to parse_primary, which calls parse again
 * for parentheses and conversions. All of them advance one shared token position, and the first
 * failure's message is the one kept. compile_expression_text wraps the lexer and parser for a
 * caller that has just a string.
 */
#include "tools/sdk/expression_parser.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "base/sjis.h"
#include "tools/sdk/script_compiler.h"

namespace kestro::sdk {

// Encodes Shift-JIS text as 'M', a 16-bit length and the text between two delimiters. For a"b the
// double quote is taken, so the body becomes 'a"b' in single quotes, 5 bytes long.
Bytes text_constant_code(const std::string& sjis) {
  // The evaluator has no escape for the delimiter, so pick one the text does not contain.
  std::set<uint8_t> singles;
  // The second byte of a double-byte character can have the value of a candidate such as | or ^.
  // It is not a character of its own, so it does not rule that delimiter out.
  for (size_t i = 0; i < sjis.size(); ++i) {
    if (is_sjis_lead(uint8_t(sjis[i])) && i + 1 < sjis.size()) {
      ++i;
      continue;
    }
    singles.insert(uint8_t(sjis[i]));
  }
  uint8_t delimiter = '"';
  for (uint8_t c : {'"', '\'', '`', '|', '~', '^', '$', '@', '!', '?'})
    if (!singles.count(c)) {
      delimiter = c;
      break;
    }
  Bytes body{delimiter};
  for (size_t i = 0; i < sjis.size(); ++i) {
    const uint8_t c = uint8_t(sjis[i]);
    // Pairs are copied whole, because a second byte may be 0x5C: the character 0x95 0x5C would be
    // corrupted if that byte were doubled like a backslash.
    if (is_sjis_lead(c) && i + 1 < sjis.size()) {
      body.push_back(c);
      body.push_back(uint8_t(sjis[++i]));
    } else if (c == '\\') {
      body.push_back('\\');
      body.push_back('\\');
    } else if (c == '\n') {
      body.push_back('\\');
      body.push_back('n');
    } else if (c == '\t') {
      body.push_back('\\');
      body.push_back('t');
    } else {
      body.push_back(c);
    }
  }
  body.push_back(delimiter);
  Bytes code{'M'};
  // Counted after escaping and with both delimiters: the letter a followed by a newline gives 5
  // bytes.
  put_u16(code, uint16_t(body.size()));
  code.insert(code.end(), body.begin(), body.end());
  return code;
}

// Picks the narrowest signed form that holds the value, written as opcode, payload length,
// payload. 127 fits 'B' in one byte, 128 needs 'W' and 40000 needs 'I'. The casts keep the two's
// complement bits, so -1 becomes the byte 0xFF.
void emit_integer(Bytes& b, int64_t v) {
  if (v >= -128 && v <= 127) {
    b.push_back('B');
    put_u16(b, 1);
    put_u8(b, uint8_t(v));
  } else if (v >= -32768 && v <= 32767) {
    b.push_back('W');
    put_u16(b, 2);
    put_u16(b, uint16_t(v));
  } else if (v >= INT32_MIN && v <= INT32_MAX) {
    b.push_back('I');
    put_u16(b, 4);
    put_u32(b, uint32_t(v));
  } else {
    b.push_back('L');
    put_u16(b, 8);
    put_u64(b, uint64_t(v));
  }
}

void emit_real(Bytes& b, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  b.push_back('F');
  put_u16(b, 8);
  put_u64(b, bits);
}

// Operators carry a zero length, which gives them the same opcode and length header as constants.
void emit_op(Bytes& b, char op) {
  b.push_back(uint8_t(op));
  put_u16(b, 0);
}

// Encodes a plain name as 'H', name[] as 'v' and name[i, j] as 'V'. The prefix is 0 for a plain
// reference, otherwise the prefix character itself.
bool ExpressionParser::parse_reference(Expr& out, uint8_t prefix) {
  const Token& name = t_[pos_];
  if (name.kind != Tok::ident) return fail(Text::variable_name_expected);
  Variable v;
  if (!lookup(name.text, v)) return false;
  ++pos_;
  // A prefixed reference counts as an integer whatever the variable holds, while uses_real still
  // follows the variable's own type.
  out.type = prefix ? VType::integer : v.type;
  out.uses_real = v.type == VType::real;
  if (is_op("[")) {
    ++pos_;
    if (is_op("]")) {
      ++pos_;
      out.code.push_back('v');
      put_u16(out.code, 3);
      put_u8(out.code, prefix);
      put_u16(out.code, v.id);
      return true;
    }
    // Unlike the operators, 'V' comes before its operands. The ')' emitted after the loop ends the
    // list, so the number of indexes is not stored.
    out.code.push_back('V');
    put_u16(out.code, 3);
    put_u8(out.code, prefix);
    put_u16(out.code, v.id);
    for (;;) {
      Expr index;
      if (!parse(index)) return false;
      out.code.insert(out.code.end(), index.code.begin(), index.code.end());
      if (is_op(",")) {
        ++pos_;
        continue;
      }
      if (!is_op("]")) return fail(Text::index_bracket_expected);
      ++pos_;
      if (is_op("[")) {  // a[i][j] is the same as a[i, j]
        ++pos_;
        continue;
      }
      break;
    }
    emit_op(out.code, ')');
    return true;
  }
  out.code.push_back('H');
  put_u16(out.code, 3);
  put_u8(out.code, prefix);
  put_u16(out.code, v.id);
  return true;
}

bool ExpressionParser::lookup(const std::string& name, Variable& v) {
  // A name such as $12 gives the id directly and needs no declaration; it is an integer unless the
  // symbols list $12 with another type. A lone $, $12x and $70000 are refused.
  if (name[0] == '$') {
    char* end = nullptr;
    long id = std::strtol(name.c_str() + 1, &end, 10);
    if (name.size() < 2 || *end || id < 0 || id > 0xFFFF)
      return fail(Text::bad_variable_id, {name});
    if (auto d = symbols_ ? symbols_->find(name) : std::nullopt) {
      v = *d;
      return true;
    }
    v.id = uint16_t(id);
    v.type = VType::integer;
    return true;
  }
  if (auto d = symbols_ ? symbols_->find(name) : std::nullopt) {
    v = *d;
    return true;
  }
  // Suggestions come from the same scope that find searches: the globals and the current file's
  // own variables.
  std::vector<std::string> known;
  if (symbols_) {
    for (const auto& [n, v] : symbols_->globals) known.push_back(n);
    if (symbols_->file >= 0 && size_t(symbols_->file) < symbols_->per_file.size())
      for (const auto& [n, v] : symbols_->per_file[size_t(symbols_->file)]) known.push_back(n);
  }
  if (!error.empty()) return false;
  error = with_suggestion(language, message_text(language, Text::unknown_variable, {name}),
                          closest_name(name, known));
  return false;
}

// Higher binds tighter, and 0 means the token is no binary operator and ends the operand list. As
// in C, comparisons bind tighter than bitwise operators: a & 1 == 1 means a & (1 == 1).
int ExpressionParser::precedence(const std::string& op) {
  if (op == "||") return 1;
  if (op == "&&") return 2;
  if (op == "|") return 3;
  if (op == "^") return 4;
  if (op == "&") return 5;
  if (op == "==" || op == "!=") return 6;
  if (op == "<" || op == ">" || op == "<=" || op == ">=") return 7;
  if (op == "+" || op == "-") return 8;
  if (op == "*" || op == "/" || op == "%") return 9;
  return 0;
}

// Each operator that precedence accepts needs an entry here, since at() throws for a missing one.
char ExpressionParser::opcode(const std::string& op) {
  static const std::map<std::string, char> m = {{"||", '|'}, {"&&", '&'}, {"|", 'O'},  {"^", '^'},
                                                {"&", 'A'},  {"==", '='}, {"!=", '!'}, {"<", '<'},
                                                {">", '>'},  {"<=", 'S'}, {">=", 'Z'}, {"+", '+'},
                                                {"-", '-'},  {"*", '*'},  {"/", '/'},  {"%", '%'}};
  return m.at(op);
}

// Precedence climbing. The right side takes only operators that bind tighter than the current one,
// which makes equal ones group to the left: 10 - 4 - 3 is encoded as 10 4 - 3 - and gives 3, while
// 1 + 2 * 3 becomes 1 2 3 * +.
bool ExpressionParser::parse_binary(Expr& out, int min_prec) {
  if (!parse_unary(out)) return false;
  for (;;) {
    const Token& t = t_[pos_];
    if (t.kind != Tok::op) return true;
    const int prec = precedence(t.text);
    if (prec == 0 || prec <= min_prec) return true;
    const std::string op = t.text;
    ++pos_;
    Expr right;
    if (!parse_binary(right, prec)) return false;
    const bool texts = out.type == VType::text && right.type == VType::text;
    if ((out.type == VType::text) != (right.type == VType::text) ||
        (texts && op != "+" && op != "==" && op != "!="))
      return fail(Text::operator_mixes_types, {op});
    out.code.insert(out.code.end(), right.code.begin(), right.code.end());
    emit_op(out.code, opcode(op));
    // Stays set even when the result is no longer real: 1.5 < 2 has type integer but still uses a
    // real.
    out.uses_real = out.uses_real || right.uses_real;
    // Levels up to 7 are the logical, bitwise and comparison operators, whose result is an integer
    // even for two texts. Joining texts with + leaves the type as text.
    if (prec <= 7)
      out.type = VType::integer;
    else if (!texts)
      out.type =
          out.type == VType::real || right.type == VType::real ? VType::real : VType::integer;
    out.is_constant = false;
  }
}

// Every recursion of the parser comes back here (parentheses, unary operators, indexes, int()
// and str()), so this is where nesting is counted. Binary operators do not count: their
// recursion is bounded by the number of precedence levels.
bool ExpressionParser::parse_unary(Expr& out) {
  if (nesting_ > kMaxNesting) return fail(Text::nested_too_deeply, {kMaxNesting});
  ++nesting_;
  // The count drops again on failure too, and operands side by side do not add up: in 1 + 2 + 3
  // each is parsed at the same depth.
  const bool ok = parse_prefixed(out);
  --nesting_;
  return ok;
}

bool ExpressionParser::parse_prefixed(Expr& out) {
  if (is_op("-")) {
    ++pos_;
    const Token& t = t_[pos_];
    // Folding before the width is chosen lets -128 fit 'B', where 128 followed by a negation would
    // need 'W'. It applies to a literal right after the sign; -(5) still emits 'R'.
    if (t.kind == Tok::integer || t.kind == Tok::real) {  // fold into the constant
      ++pos_;
      if (t.kind == Tok::integer) {
        // Unsigned subtraction wraps, whereas negating the lowest 64-bit value as signed would
        // overflow.
        emit_integer(out.code, int64_t(0 - uint64_t(t.integer)));
      } else {
        emit_real(out.code, -t.real);
        out.type = VType::real;
        out.uses_real = true;
      }
      out.is_constant = true;
      return true;
    }
    if (!parse_unary(out)) return false;
    if (out.type == VType::text) return fail(Text::text_negated);
    emit_op(out.code, 'R');
    return true;
  }
  if (is_op("!") || is_op("~")) {
    const bool logical = is_op("!");
    ++pos_;
    if (!parse_unary(out)) return false;
    if (out.type == VType::text) return fail(Text::not_needs_number);
    // Neither operator has an opcode of its own: !x is encoded as x == 0 and ~x as x ^ -1, so ~5
    // gives -6.
    emit_integer(out.code, logical ? 0 : -1);
    emit_op(out.code, logical ? '=' : '^');
    out.type = logical ? VType::integer : out.type;
    return true;
  }
  return parse_primary(out);
}

bool ExpressionParser::parse_primary(Expr& out) {
  const Token& t = t_[pos_];
  switch (t.kind) {
    case Tok::integer:
      ++pos_;
      emit_integer(out.code, t.integer);
      out.is_constant = true;
      return true;
    case Tok::real:
      ++pos_;
      emit_real(out.code, t.real);
      out.type = VType::real;
      out.uses_real = true;
      out.is_constant = true;
      return true;
    case Tok::text: {
      ++pos_;
      auto code = text_constant_code(t.text);
      out.code.insert(out.code.end(), code.begin(), code.end());
      out.type = VType::text;
      return true;
    }
    case Tok::op:
      if (t.text == "(") {
        ++pos_;
        if (!parse(out)) return false;
        if (!is_op(")")) return fail(Text::paren_expected);
        ++pos_;
        return true;
      }
      if (t.text == "`" || t.text == "#") {
        ++pos_;
        return parse_reference(out, uint8_t(t.text[0]));
      }
      return fail(Text::expression_expected_before, {t.text});
    case Tok::ident:
      // int and str are conversions only before an opening parenthesis; otherwise they are looked
      // up as variable names. Looking one token ahead relies on the list closing with an end
      // token.
      if ((t.text == "int" || t.text == "str") && t_[pos_ + 1].kind == Tok::op &&
          t_[pos_ + 1].text == "(") {
        const bool to_text = t.text == "str";
        pos_ += 2;
        if (!parse(out)) return false;
        if (!is_op(")")) return fail(Text::paren_expected);
        ++pos_;
        // Both sides being equal means a pointless conversion: str of a text or int of a number.
        // uses_real is left alone, so str(1.5) is a text that uses a real.
        if (to_text == (out.type == VType::text))
          return fail(to_text ? Text::str_needs_number : Text::int_needs_text);
        emit_op(out.code, to_text ? 's' : 'i');
        out.type = to_text ? VType::text : VType::integer;
        return true;
      }
      if (t.text == "code" && t_[pos_ + 1].kind == Tok::text) {
        // Verbatim byte code in hexadecimal: what the disassembler writes for expressions
        // that our syntax would encode differently.
        const std::string& hex = t_[pos_ + 1].text;
        pos_ += 2;
        // Two digits make one byte, so an odd count is refused. The bytes are not decoded, and the
        // type stays the default integer.
        if (hex.size() % 2) return fail(Text::code_needs_hex);
        for (size_t i = 0; i < hex.size(); i += 2) {
          char* end = nullptr;
          std::string pair = hex.substr(i, 2);
          long v = std::strtol(pair.c_str(), &end, 16);
          if (*end) return fail(Text::code_needs_hex);
          out.code.push_back(uint8_t(v));
        }
        return true;
      }
      return parse_reference(out, 0);
    default:
      return fail(Text::expression_expected);
  }
}

// Numbers the result as 1 integer, 2 real, 3 text, and 4 for text with a real somewhere in its
// making, as in str(1.5).
int expression_type(const Expr& e) {
  if (e.type == VType::text) return e.uses_real ? 4 : 3;
  return e.type == VType::real ? 2 : 1;
}

bool compile_expression_text(const std::string& text, Bytes& code, int& type,
                             const std::map<int, int>* variable_types) {
  std::vector<Token> tokens;
  std::string error;
  if (!lex_line(text, tokens, error)) return false;
  Symbols symbols;
  // The map's types count from 1 and VType from 0, so 12 mapped to 3 declares $12 as text. Values
  // must lie in 1 to 3.
  if (variable_types)
    for (const auto& [id, t] : *variable_types)
      symbols.globals["$" + std::to_string(id)] = Variable{uint16_t(id), VType(t - 1)};
  size_t pos = 0;
  ExpressionParser p(tokens, pos, &symbols);
  Expr e;
  // The parser moves pos through its reference, so pos shows where it stopped. Leftover tokens, as
  // in "1 2", are refused, and code and type are set only on success.
  if (!p.parse(e) || tokens[pos].kind != Tok::end) return false;
  code = e.code;
  type = expression_type(e);
  return true;
}

}  // namespace kestro::sdk

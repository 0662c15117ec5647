/*
 * Turns script text into the instructions, expression bytes, declarations and labels of a
 * CompiledProgram. Files are first split into tokenised lines with includes spliced in place; one
 * pass over the lines then gives variables their ids, and a second emits instructions, so a script
 * may use a global declared in a later one. Targets that lie ahead are emitted as 0 and filled in
 * when the block closes or the file ends, and constant label names are checked after the last
 * file. Errors are collected and a faulty line is dropped, so one run can report many.
 */
#include "tools/sdk/script_compiler.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>

#include "base/sjis.h"
#include "tools/sdk/command_definitions.h"
#include "tools/sdk/expression_parser.h"
#include "tools/sdk/messages.h"
#include "tools/sdk/script_lexer.h"
#include "vm/command_ids.h"

namespace kestro::sdk {

// Packs three counts of 5 bits each: integers in bits 3 to 7, texts in bits 9 to 13, and reals
// split, their upper three bits in 0 to 2 and their lower two in 14 and 15. For 2 integers, 5
// reals and 1 text the parts are 16, 1 + 16384 and 512, giving 0x4211. Counts above 31 would lose
// their high bits.
uint16_t encode_call_word(int integers, int reals, int texts) {
  return uint16_t((integers & 31) << 3 | ((reals >> 2) & 7) | (reals & 3) << 14 |
                  (texts & 31) << 9);
}

// Undoes encode_call_word: 0x4211 gives back 2, 5 and 1. The shift by 14 leaves two bits of a
// 16-bit word, so it needs no mask.
void decode_call_word(uint16_t word, int& integers, int& reals, int& texts) {
  integers = (word >> 3) & 31;
  reals = (word & 7) << 2 | (word >> 14);
  texts = (word >> 9) & 31;
}

namespace {

// --- the program compiler -----------------------------------------------------------------------

struct Line {
  std::string where;  // "file:line"
  int number = 0;
  std::string raw;  // the line without comment, for label names
  // Ends in a Tok::end token; the parsing code stops on it instead of checking the size, so a line
  // must not be stored without it.
  std::vector<Token> tokens;
};

// One open if, loop or while. It keeps instruction indexes of the current file so that a later
// else, elseif or closing word can fill the targets of instructions already emitted.
struct BlockState {
  enum Kind { block, loop, while_loop } kind;
  std::string where{};       // the opening line
  int32_t open = 0;          // the opening instruction
  int32_t last_branch = -1;  // the branch whose "next" field the next branch fills
  int last_branch_arg = 1;
  bool had_else = false;
  int32_t while_block = -1;  // the condition block inside a while loop
};

// A use of @.mark waiting for its target. It holds indexes, not pointers, because the instruction
// vector moves as it grows.
struct PendingMark {
  int32_t instruction;
  size_t argument;
  std::string mark;
  std::string where;
};

// A label named by a constant in a jump, a call or a task start: checked once every file's
// labels are known.
struct LabelUse {
  std::string name;  // Shift-JIS
  std::string where;
};

// The words that begin a statement, for the suggestions after an unknown command.
const char* const kStatementWords[] = {"global",  "file",   "system",   "alias",  "dim",
                                       "if",      "elseif", "else",     "endif",  "loop",
                                       "endloop", "while",  "endwhile", "break",  "continue",
                                       "goto",    "call",   "return",   "include"};

// Holds references to the caller's reader, program and error list, which must outlive it. Labels,
// ids and symbols gather over all scripts; marks, pending uses and the block stack belong to one
// script and are cleared by compile_file.
class Compiler {
 public:
  Compiler(const SourceReader& read, CompiledProgram& program, std::vector<std::string>& errors,
           MessageLanguage language)
      : read_(read), program_(program), errors_(errors), language_(language) {}

  // A script's position in the list is its file number throughout. Included files get none of
  // their own: their lines count as part of the script that includes them.
  bool run(const std::vector<std::string>& scripts) {
    std::vector<std::vector<Line>> files(scripts.size());
    symbols_.per_file.resize(scripts.size());
    for (size_t f = 0; f < scripts.size(); ++f) {
      // A fresh set for each script, since it tracks one include chain: two scripts may include
      // the same header.
      std::set<std::string> open;
      load(scripts[f], files[f], open, 0);
    }
    // Declarations first, so that a global variable is known in every file whatever the order.
    for (size_t f = 0; f < files.size(); ++f) {
      symbols_.file = int(f);
      for (const Line& l : files[f]) declare(l, uint16_t(f));
    }
    for (size_t f = 0; f < files.size(); ++f) {
      symbols_.file = int(f);
      CompiledFile out;
      out.name = utf8_to_sjis(scripts[f]);
      compile_file(files[f], uint16_t(f), out);
      program_.files.push_back(std::move(out));
    }
    check_label_uses();
    // Starts from 999 even if no variable was declared, then takes in the chosen ids: one
    // automatic variable gives 1000, and another declared with id = 1500 raises the result to
    // 1500.
    program_.highest_variable_id = std::max<int32_t>(999, next_id_ - 1);
    for (int32_t id : explicit_ids_)
      program_.highest_variable_id = std::max(program_.highest_variable_id, id);
    return errors_.empty();
  }

  bool has_label(const std::string& sjis) const { return label_names_.count(sjis) != 0; }

 private:
  void error(const std::string& where, const std::string& m) {
    errors_.push_back(where + ": " + m);
  }
  void error(const std::string& where, Text id, std::initializer_list<FormatArg> args = {}) {
    error(where, say(id, args));
  }
  std::string say(Text id, std::initializer_list<FormatArg> args = {}) const {
    return message_text(language_, id, args);
  }

  // Every constant label name must name a label of some file; a misspelt one is found here
  // rather than when the game reaches the jump.
  void check_label_uses() {
    std::vector<std::string> known;
    for (const auto& [name, where] : label_names_) known.push_back(sjis_to_utf8(name));
    for (const LabelUse& use : label_uses_) {
      if (has_label(use.name)) continue;
      const std::string shown = sjis_to_utf8(use.name);
      error(use.where,
            with_suggestion(language_, say(Text::no_label, {shown}), closest_name(shown, known)));
    }
  }

  // Appends the lines of a file to out, calling itself at an include so that the included lines
  // land where the include stood. A line that fails to lex is reported and left out, and reading
  // goes on with the next.
  void load(const std::string& name, std::vector<Line>& out, std::set<std::string>& open,
            int depth) {
    std::string text;
    if (!read_(name, &text)) {
      errors_.push_back(name + ": " + say(Text::cannot_read_file));
      return;
    }
    // The set holds the files being read at this moment, so a name found in it includes itself
    // directly or through others. The depth limit ends chains that reach the same file under a
    // different spelling each time.
    if (!open.insert(name).second || depth > 16) {
      errors_.push_back(name + ": " + say(Text::includes_itself));
      return;
    }
    // A UTF-8 byte order mark would otherwise become part of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.erase(0, 3);
    int number = 0;
    size_t start = 0;
    // Using <= sends text without a final newline, and the empty piece after one, down the same
    // path. At the last piece nl is the text size, so start becomes size + 1 and the loop ends.
    while (start <= text.size()) {
      size_t nl = text.find('\n', start);
      if (nl == std::string::npos) nl = text.size();
      std::string raw = text.substr(start, nl - start);
      start = nl + 1;
      ++number;
      Line l;
      l.where = name + ":" + std::to_string(number);
      l.number = number;
      size_t b = raw.find_first_not_of(" \t\r");
      // Skipped lines have already been counted, so the numbers in messages match the source.
      if (b == std::string::npos) continue;
      std::string body = raw.substr(b);
      while (!body.empty() && (body.back() == '\r' || body.back() == ' ' || body.back() == '\t'))
        body.pop_back();
      if (body[0] == ';' || body.rfind("//", 0) == 0) continue;
      // The name is cut out before lexing, so characters that would form separate tokens stay in
      // it. From *start blocks=1 the name is start, and blocks=1 goes to the lexer; a semicolon
      // ends the name too.
      if (body[0] == '*') {  // a label: its name runs to the first blank
        std::string label = body.substr(1);
        std::string rest;
        if (size_t c = label.find_first_of(" \t;"); c != std::string::npos) {
          rest = label.substr(c);
          label.resize(c);
        }
        l.raw = label;
        Token t;
        t.kind = Tok::op;
        t.text = "*";
        std::string lex_error;
        std::vector<Token> settings;
        if (!lex_line(rest, settings, lex_error, language_)) {
          error(l.where, lex_error);
          continue;
        }
        l.tokens = {t};
        l.tokens.insert(l.tokens.end(), settings.begin(), settings.end());
        out.push_back(std::move(l));
        continue;
      }
      std::string lex_error;
      if (!lex_line(body, l.tokens, lex_error, language_)) {
        error(l.where, lex_error);
        continue;
      }
      // A lone end token means there is nothing to compile. Past this test tokens 0 and 1 both
      // exist, which compile_line and declare count on.
      if (l.tokens.size() == 1) continue;
      if (l.tokens[0].kind == Tok::ident && l.tokens[0].text == "include") {
        if (l.tokens[1].kind != Tok::text || l.tokens[2].kind != Tok::end) {
          error(l.where, Text::include_needs_name);
          continue;
        }
        std::string target = sjis_to_utf8(l.tokens[1].text);
        // Names are relative to the including file: b.kts included from lib/a.kts loads lib/b.kts,
        // while a name starting with / is used as it stands.
        if (size_t slash = name.rfind('/'); slash != std::string::npos && target[0] != '/')
          target = name.substr(0, slash + 1) + target;
        load(target, out, open, depth + 1);
        continue;
      }
      out.push_back(std::move(l));
    }
    // Taken out again so that the same file may be included once more further on.
    open.erase(name);
  }

  static bool type_word(const std::string& w, VType& t) {
    if (w == "int")
      t = VType::integer;
    else if (w == "real")
      t = VType::real;
    else if (w == "text")
      t = VType::text;
    else
      return false;
    return true;
  }

  // Gives a name its id and enters it in the table of its scope. False means that nothing was
  // added: either an error was reported, or this is the same declaration met again through an
  // include, which is passed over silently.
  bool new_variable(const std::string& where, const std::string& name, VType type, bool file_scope,
                    std::optional<int32_t> id, Variable& v) {
    auto& table = file_scope ? symbols_.per_file[size_t(symbols_.file)] : symbols_.globals;
    // A header included by several files declares its globals once.
    const std::string key = (file_scope ? std::to_string(symbols_.file) + ":" : "") + name;
    // File-scope keys carry the file number, such as 0:hp, so each script that includes a header
    // gets its own copy of the header's file variables. Globals use the bare name, and an equal
    // file:line shows that it is the same declaration.
    auto first = declared_at_.find(key);
    if (first != declared_at_.end() && first->second == where) return false;
    if (table.count(name)) {
      // A name entered by alias has no place on record, so the message shows a question mark for
      // it.
      error(where, Text::declared_twice,
            {name, first != declared_at_.end() ? first->second : std::string("?")});
      return false;
    }
    declared_at_[key] = where;
    // The digits after $ are the id and win over an id = setting: $1200 is variable 1200.
    if (name[0] == '$') id = std::atoi(name.c_str() + 1);
    // Automatic ids count up from 1000 and step over those taken by earlier declarations: if 1000
    // is in use, the next is 1001.
    if (!id) {
      while (used_ids_.count(next_id_)) ++next_id_;
      id = next_id_++;
    }
    // Ids are stored in 16 bits, so 65535 is the highest, and the test has to come before the
    // narrowing below.
    if (*id < 0 || *id > 0xFFFF) {
      error(where, Text::variable_id_range);
      return false;
    }
    used_ids_.insert(*id);
    explicit_ids_.push_back(*id);
    v.id = uint16_t(*id);
    v.type = type;
    table[name] = v;
    return true;
  }

  // Pass 1: global, file, system, alias and dim lines give names and ids.
  void declare(const Line& l, uint16_t file) {
    const auto& t = l.tokens;
    if (t[0].kind != Tok::ident) return;
    const std::string& w = t[0].text;
    VType type = VType::integer;
    if (w == "alias") {
      // alias TYPE NAME ID: a name for a variable the runtime supplies (system values).
      if (t.size() < 5 || !type_word(t[1].text, type) || t[2].kind != Tok::ident ||
          t[3].kind != Tok::integer) {
        error(l.where, Text::alias_needs);
        return;
      }
      // An alias bypasses new_variable: it reserves no id, and a repeated one overwrites the entry
      // without an error, so a shared header may bring it in many times.
      Variable v{uint16_t(t[3].integer), type};
      symbols_.globals[t[2].text] = v;
      return;
    }
    const bool decl = w == "global" || w == "file" || w == "system";
    if (!decl && w != "dim") return;
    if (t.size() < 4 || !type_word(t[1].text, type) || t[2].kind != Tok::ident) {
      error(l.where, Text::declaration_needs, {w});
      return;
    }
    // Looks for id = N anywhere after the name, because sizes and initial value are not parsed in
    // this pass. If it occurs twice, the last one counts.
    std::optional<int32_t> id;
    for (size_t i = 3; i + 2 < t.size(); ++i)
      if (t[i].kind == Tok::ident && t[i].text == "id" && t[i + 1].text == "=" &&
          t[i + 2].kind == Tok::integer)
        id = int32_t(t[i + 2].integer);
    Variable v;
    // Names from system and dim go into the global table; those from file go into the table of the
    // current script.
    new_variable(l.where, t[2].text, type, w == "file", id, v);
    (void)file;
  }

  // --- pass 2 -------------------------------------------------------------------------------

  void compile_file(const std::vector<Line>& lines, uint16_t file, CompiledFile& out) {
    // file_ points at the caller's object for the length of this call. Marks and blocks start
    // empty, so an if cannot be closed in another script, though it can be in an included file,
    // whose lines are part of this one.
    file_ = &out;
    file_number_ = file;
    marks_.clear();
    pending_.clear();
    stack_.clear();
    block_depth_ = loop_depth_ = 0;
    for (const Line& l : lines) compile_line(l);
    for (const auto& b : stack_) {
      const char* opening = b.kind == BlockState::block  ? "if"
                            : b.kind == BlockState::loop ? "loop"
                                                         : "while";
      const char* closing = b.kind == BlockState::block  ? "endif"
                            : b.kind == BlockState::loop ? "endloop"
                                                         : "endwhile";
      error(b.where, Text::not_closed, {opening, closing});
    }
    // Done after the last line so that @.mark may point forward as well as back. The target is the
    // index of the instruction that follows the mark.
    for (const auto& p : pending_) {
      auto it = marks_.find(p.mark);
      if (it == marks_.end()) {
        error(p.where, Text::unknown_mark, {p.mark});
        continue;
      }
      out.instructions[size_t(p.instruction)].arguments[p.argument].length = uint32_t(it->second);
    }
  }

  // The index that the next emitted instruction will get, which is what marks, labels and branch
  // targets store.
  int32_t here() const { return int32_t(file_->instructions.size()); }

  // Appends the code to the script's shared expression bytes and describes it by offset and
  // length. The type word has the type in its low byte and the operator in its high byte: type 3
  // with operator 1 gives 0x0103.
  CompiledArgument expression_argument(int parameter, const Bytes& code, int type, uint8_t op = 0) {
    CompiledArgument a;
    a.parameter = uint8_t(parameter);
    a.operator_byte = op;
    a.type_word = uint16_t(type | op << 8);
    a.offset = uint32_t(file_->expressions.size());
    a.length = uint32_t(code.size());
    file_->expressions.insert(file_->expressions.end(), code.begin(), code.end());
    return a;
  }
  // A branch target has no expression bytes; its instruction index sits in the length field, the
  // one that patch and the mark step in compile_file write later.
  static CompiledArgument index_argument(int parameter, int32_t index) {
    CompiledArgument a;
    a.parameter = uint8_t(parameter);
    a.length = uint32_t(index);
    return a;
  }

  // Returns the index of the new instruction so that callers can patch it; a reference would go
  // stale when the vector grows.
  int32_t emit(int command, std::vector<CompiledArgument> args, const Line& l, uint16_t word = 0) {
    CompiledInstruction in;
    in.command = uint8_t(command);
    in.word = word;
    in.line = l.number;
    in.arguments = std::move(args);
    file_->instructions.push_back(std::move(in));
    return here() - 1;
  }
  // Meant for arguments made by index_argument: on an expression argument it would overwrite the
  // byte length.
  void patch(int32_t instruction, size_t argument, int32_t target) {
    file_->instructions[size_t(instruction)].arguments[argument].length = uint32_t(target);
  }

  // Parses from pos and leaves it on the first token after the expression. Failures are reported
  // here, so callers just return.
  bool expression(const Line& l, size_t& pos, Expr& e) {
    ExpressionParser p(l.tokens, pos, &symbols_);
    p.language = language_;
    if (!p.parse(e)) {
      error(l.where, p.error);
      return false;
    }
    return true;
  }
  bool at_end(const Line& l, size_t pos) {
    if (l.tokens[pos].kind == Tok::end) return true;
    error(l.where, Text::unexpected_token, {l.tokens[pos].text});
    return false;
  }
  // The condition of if, elseif and while: a number, and the whole rest of the line. A lone '='
  // after it is the comparison written as in some other languages.
  bool condition(const Line& l, size_t& pos, Expr& c) {
    if (!expression(l, pos, c)) return false;
    // Tested before at_end so that if a = 3 gets its own message instead of the general one about
    // an unexpected token.
    if (l.tokens[pos].kind == Tok::op && l.tokens[pos].text == "=") {
      error(l.where, Text::condition_single_equals);
      return false;
    }
    if (!at_end(l, pos)) return false;
    if (c.type == VType::text) {
      error(l.where, Text::condition_number);
      return false;
    }
    return true;
  }

  // Appends a 0 and a comparison after the operand, so a value of 5 becomes false and a value of 0
  // becomes true. This needs a number, which condition has ensured.
  Bytes negate(const Expr& e) {
    Bytes b = e.code;
    emit_integer(b, 0);
    emit_op(b, '=');
    return b;
  }

  // Dispatches on the first token, in an order that matters: statement words come before the
  // assignment test, so a variable named loop could not be assigned, and whatever is left is
  // looked up as a command.
  void compile_line(const Line& l) {
    const auto& t = l.tokens;
    if (t[0].kind == Tok::op && t[0].text == "*") return label(l);
    if (t[0].kind == Tok::op && t[0].text == "." && t[1].kind == Tok::ident) {
      // A mark names the next instruction and emits nothing. When the name repeats in this script,
      // emplace keeps the first entry.
      if (!marks_.emplace(t[1].text, here()).second) error(l.where, Text::mark_twice);
      at_end(l, 2);
      return;
    }
    if (t[0].kind != Tok::ident) return error(l.where, Text::statement_expected);
    const std::string& w = t[0].text;
    if (w == "global" || w == "file" || w == "system") return declaration(l);
    if (w == "alias") return;
    if (w == "dim") return dim(l);
    if (w == "if") return open_if(l);
    if (w == "elseif") return else_branch(l, true);
    if (w == "else") return else_branch(l, false);
    if (w == "endif") return close(l, BlockState::block);
    if (w == "loop" || w == "while") return open_loop(l, w == "while");
    if (w == "endloop") return close(l, BlockState::loop);
    if (w == "endwhile") return close(l, BlockState::while_loop);
    if (w == "break" || w == "continue") return leave(l, w == "break" ? 56 : 57);
    if (w == "goto") return jump(l);
    if (w == "call") return call(l, true);
    // "return NAME=..." is the return command written plainly, as listings do.
    if (w == "return" && !(t[1].kind == Tok::ident && is_assignment_op(t[2])))
      return call(l, false);
    if (is_assignment(t)) return assignment(l);
    return command(l);
  }

  void label(const Line& l) {
    std::string name = utf8_to_sjis(l.raw);
    // The limit counts Shift-JIS bytes, so a name made of two-byte characters can have 127 of
    // them.
    if (name.empty() || name.size() > 255) return error(l.where, Text::label_name_size);
    // label_names_ lasts over all scripts, so a name must be unique in the whole program, not just
    // in its file.
    if (auto [first, added] = label_names_.emplace(name, l.where); !added)
      return error(l.where, Text::label_twice, {l.raw, first->second});
    // blocks=N loops=N: the nesting that a jump to the label sets, when the structure around it
    // is written as plain commands (as the disassembler does).
    int blocks = block_depth_, loops = loop_depth_;
    const auto& t = l.tokens;
    size_t pos = 1;
    // The settings may come in either order and replace the depth counted so far: *start loops=2
    // records 2 loops even outside any loop, and keeps the current block depth.
    while (t[pos].kind == Tok::ident && t[pos + 1].text == "=" && t[pos + 2].kind == Tok::integer &&
           (t[pos].text == "blocks" || t[pos].text == "loops")) {
      (t[pos].text == "blocks" ? blocks : loops) = int(t[pos + 2].integer & 0xFF);
      pos += 3;
    }
    if (!at_end(l, pos)) return;
    // The label stands for the next instruction to be emitted, so one on the last line points just
    // past the end of the script.
    program_.labels.push_back({name, here(), file_number_, uint8_t(blocks), uint8_t(loops)});
  }

  // The second pass for global, file and system lines: parses the sizes and the initial value and
  // writes one record per variable. Initial values may need the finished symbol table, so this
  // waits until all names are known.
  void declaration(const Line& l) {
    const auto& t = l.tokens;
    if (t.size() < 4) return;  // reported in pass 1
    VType type = VType::integer;
    type_word(t[1].text, type);
    auto v = symbols_.find(t[2].text);
    // The second test passes over a declaration that a shared header brings in again: its id is
    // already in declared_ids_, so the record is written once.
    if (!v || !declared_ids_.insert(v->id).second) return;  // reported in pass 1, or a repeat
    CompiledDeclaration d;
    d.scope = t[0].text == "global" ? 1 : t[0].text == "file" ? 2 : 3;
    d.file = d.scope == 2 ? file_number_ : 0;
    d.id = v->id;
    d.name = t[2].text;
    // VType counts from 0 and the record from 1: integer 1, real 2, text 3.
    d.type = uint8_t(int(type) + 1);
    size_t pos = 3;
    // Sizes in one bracket or in several build the same list: [2, 3][4] and [2][3][4] both give 2,
    // 3, 4.
    while (t[pos].kind == Tok::op && t[pos].text == "[") {
      ++pos;
      for (;;) {
        if (t[pos].kind != Tok::integer || t[pos].integer <= 0 || t[pos].integer > 4000000)
          return error(l.where, Text::dimension_range);
        d.dimensions.push_back(int32_t(t[pos++].integer));
        if (t[pos].text == ",") {
          ++pos;
          continue;
        }
        break;
      }
      if (t[pos].text != "]") return error(l.where, Text::bracket_expected);
      ++pos;
    }
    if (d.dimensions.size() > 8) return error(l.where, Text::too_many_dimensions);
    if (t[pos].kind == Tok::op && t[pos].text == "=") {
      const size_t eq = pos++;
      Expr e;
      if (!expression(l, pos, e)) return;
      // Text needs a text value, except that one beginning with the word code is taken whatever
      // its type. It is kept as expression code, unlike numbers, which are stored as plain values.
      if (type == VType::text) {
        if (e.type != VType::text && t[eq + 1].text != "code")
          return error(l.where, Text::text_needs_text);
        d.text_code = e.code;
      } else {
        // Numeric initial values are stored as numbers: only constants fit.
        size_t p2 = 3;
        while (t[p2].text != "=") ++p2;
        ++p2;
        // Parsing the expression checked it and moved pos; the value itself is read again from the
        // tokens after the equals sign, an optional minus and then a literal.
        bool negative = t[p2].kind == Tok::op && t[p2].text == "-";
        if (negative) ++p2;
        const Token& c = t[p2];
        if (!e.is_constant || (c.kind != Tok::integer && c.kind != Tok::real))
          return error(l.where, Text::number_needs_constant);
        if (type == VType::integer) {
          if (c.kind != Tok::integer) return error(l.where, Text::int_needs_integer);
          // Unsigned subtraction wraps where signed negation could overflow: 5 becomes 2^64 - 5,
          // which converts to -5.
          d.integer = negative ? int64_t(0 - uint64_t(c.integer)) : c.integer;
        } else {
          d.real = c.kind == Tok::integer ? double(c.integer) : c.real;
          if (negative) d.real = -d.real;
        }
      }
    } else if (type == VType::text) {
      d.text_code = text_constant_code("");
    }
    // The id was used in the first pass and is just stepped over here; attribute takes 1 to 4, and
    // other names are errors.
    while (t[pos].kind == Tok::ident && t[pos + 1].text == "=" && t[pos + 2].kind == Tok::integer) {
      if (t[pos].text == "attribute") {
        if (t[pos + 2].integer < 1 || t[pos + 2].integer > 4)
          return error(l.where, Text::attribute_range);
        d.attribute = uint8_t(t[pos + 2].integer);
      } else if (t[pos].text != "id") {
        return error(l.where, Text::unknown_declaration_setting, {t[pos].text});
      }
      pos += 3;
    }
    if (!at_end(l, pos)) return;
    if (d.text_code.size() > 0xFFFF) return error(l.where, Text::initial_text_too_long);
    program_.declarations.push_back(std::move(d));
  }

  // The brackets are parsed as part of the reference, so the sizes are expression code in argument
  // 0 and, unlike those of a global, need not be integer literals.
  void dim(const Line& l) {
    // dim TYPE NAME[size, ...] = value: declared when the instruction runs.
    const auto& t = l.tokens;
    if (t.size() < 4) return;  // reported in pass 1
    VType type = VType::integer;
    type_word(t[1].text, type);
    size_t pos = 2;
    Expr target;
    ExpressionParser p(t, pos, &symbols_);
    p.language = language_;
    if (!p.parse_reference(target, 0)) return error(l.where, p.error);
    std::vector<CompiledArgument> args{expression_argument(0, target.code, 1)};
    if (t[pos].kind == Tok::op && t[pos].text == "=") {
      ++pos;
      Expr value;
      if (!expression(l, pos, value)) return;
      // Integer and real values mix freely; the test enforces just the line between number and
      // text.
      if ((type == VType::text) != (value.type == VType::text))
        return error(l.where, Text::value_type_mismatch);
      args.push_back(expression_argument(1, value.code, expression_type(value)));
    }
    while (t[pos].kind == Tok::ident && t[pos].text == "id" && t[pos + 1].text == "=" &&
           t[pos + 2].kind == Tok::integer)
      pos += 3;
    if (!at_end(l, pos)) return;
    emit(type == VType::integer ? 50 : type == VType::real ? 25 : 92, std::move(args), l);
  }

  // Emits 44 with two targets: argument 1 is the next branch and argument 2 the end of the block.
  // With the if at 0, a one-instruction body at 1 and the 48 of endif at 2, argument 2 becomes 2
  // and argument 1 stays 0 because no branch follows.
  void open_if(const Line& l) {
    size_t pos = 1;
    Expr c;
    if (!condition(l, pos, c)) return;
    BlockState b{BlockState::block};
    b.where = l.where;
    b.open = emit(44,
                  {expression_argument(0, c.code, expression_type(c)), index_argument(1, 0),
                   index_argument(2, 0)},
                  l);
    b.last_branch = b.open;
    b.last_branch_arg = 1;
    stack_.push_back(b);
    ++block_depth_;
  }

  // Links the branches as a chain. With the if at 0 and its body at 1, an elseif emits 45 at 2 and
  // 11 at 3 and sets argument 1 of the if to 3. An else after a body at 4 emits 45 at 5 and 11 at
  // 6 and sets argument 1 of the elseif to 6.
  void else_branch(const Line& l, bool with_condition) {
    if (stack_.empty() || stack_.back().kind != BlockState::block || stack_.back().had_else)
      return error(l.where, Text::without_if, {with_condition ? "elseif" : "else"});
    BlockState& b = stack_.back();
    emit(45, {}, l);  // the branch before ends at the block's end
    if (!with_condition) {
      // Must come before the emit, while here() is still the index that the new branch is about to
      // get.
      patch(b.last_branch, size_t(b.last_branch_arg), here());
      emit(11, {}, l);
      b.had_else = true;
      b.last_branch = -1;
      at_end(l, 1);
      return;
    }
    size_t pos = 1;
    Expr c;
    if (!condition(l, pos, c)) return;
    patch(b.last_branch, size_t(b.last_branch_arg), here());
    b.last_branch =
        emit(11, {expression_argument(0, c.code, expression_type(c)), index_argument(1, 0)}, l);
    b.last_branch_arg = 1;
  }

  // A while becomes an endless loop with a guard at its top. If the 55 lands at index 20, the 44
  // with the negated condition is at 21, the 56 that leaves at 22 and the closing 48 at 23, so
  // argument 2 of the 44 is 23 and the body starts at 24.
  void open_loop(const Line& l, bool is_while) {
    size_t pos = 1;
    Expr count;
    if (is_while) {
      if (!condition(l, pos, count)) return;
    } else if (t_end(l, pos)) {
      emit_integer(count.code, -1);  // endless
    } else {
      if (!expression(l, pos, count) || !at_end(l, pos)) return;
      if (count.type == VType::text) return error(l.where, Text::loop_count_number);
    }
    BlockState b{is_while ? BlockState::while_loop : BlockState::loop};
    b.where = l.where;
    if (is_while) {
      Bytes endless;
      emit_integer(endless, -1);
      b.open = emit(55, {expression_argument(0, endless, 1), index_argument(1, 0)}, l);
      // while c: an endless loop whose first act is to leave when c is false.
      b.while_block = emit(
          44,
          {expression_argument(0, negate(count), 1), index_argument(1, 0), index_argument(2, 0)},
          l);
      emit(56, {}, l);
      patch(b.while_block, 2, emit(48, {}, l));
    } else {
      b.open = emit(
          55, {expression_argument(0, count.code, expression_type(count)), index_argument(1, 0)},
          l);
    }
    stack_.push_back(b);
    // The guard block of a while is already closed at this point, so block_depth_ is left alone.
    ++loop_depth_;
  }
  static bool t_end(const Line& l, size_t pos) { return l.tokens[pos].kind == Tok::end; }

  // The innermost open structure must be of the same kind, so an endif inside an open loop is an
  // error and leaves the stack as it was.
  void close(const Line& l, BlockState::Kind kind) {
    if (!at_end(l, 1)) return;
    if (stack_.empty() || stack_.back().kind != kind)
      return error(l.where, Text::without_opening,
                   {kind == BlockState::block  ? "endif"
                    : kind == BlockState::loop ? "endloop"
                                               : "endwhile"});
    BlockState b = stack_.back();
    stack_.pop_back();
    if (kind == BlockState::block) {
      // emit runs first and returns the index of the closing instruction, which becomes argument 2
      // of the 44; a loop stores the index of its 58 in argument 1 of the 55.
      patch(b.open, 2, emit(48, {}, l));
      --block_depth_;
    } else {
      patch(b.open, 1, emit(58, {}, l));
      --loop_depth_;
    }
  }

  void leave(const Line& l, int command) {
    size_t pos = 1;
    std::vector<CompiledArgument> args;
    if (!t_end(l, pos)) {
      Expr n;
      if (!expression(l, pos, n) || !at_end(l, pos)) return;
      args.push_back(expression_argument(0, n.code, expression_type(n)));
    }
    // The depth decides, not the top of the stack, so a break inside an if within a loop is
    // accepted.
    if (loop_depth_ == 0) return error(l.where, Text::break_needs_loop);
    emit(command, std::move(args), l);
  }

  // A label name after goto or call: a plain name, or a text expression in parentheses.
  bool label_argument(const Line& l, size_t& pos, Bytes& code) {
    // A name written out is recorded for check_label_uses; an expression in parentheses has its
    // value only when the game runs, so its label cannot be checked here.
    const auto& t = l.tokens;
    if (t[pos].kind == Tok::op && t[pos].text == "(") {
      Expr e;
      if (!expression(l, pos, e)) return false;
      if (e.type != VType::text) {
        error(l.where, Text::label_must_be_text);
        return false;
      }
      code = e.code;
      return true;
    }
    // A plain name (identifier characters) or a quoted name.
    std::string name;
    // Text tokens already hold Shift-JIS, while identifiers are UTF-8 and need converting.
    if (t[pos].kind == Tok::text)
      name = t[pos].text;
    else if (t[pos].kind == Tok::ident)
      name = utf8_to_sjis(t[pos].text);
    if (name.empty()) {
      error(l.where, Text::label_name_expected);
      return false;
    }
    ++pos;
    code = text_constant_code(name);
    label_uses_.push_back({name, l.where});
    return true;
  }

  void jump(const Line& l) {
    size_t pos = 1;
    Bytes code;
    if (!label_argument(l, pos, code) || !at_end(l, pos)) return;
    emit(42, {expression_argument(0, code, 3)}, l);
  }

  // Compiles call LABEL int(...) real(...) text(...), and return, which takes no label. The groups
  // may come in any order, each at most once. Parameter numbers are base + group * 16 + position,
  // with base 1 for a call to make room for the label: there the first int is 1, the second real
  // 18 and the first text 33.
  void call(const Line& l, bool is_call) {
    const auto& t = l.tokens;
    size_t pos = 1;
    std::vector<CompiledArgument> args;
    if (is_call) {
      Bytes code;
      if (!label_argument(l, pos, code)) return;
      args.push_back(expression_argument(0, code, 3));
    }
    const int base = is_call ? 1 : 0;
    int counts[3] = {0, 0, 0};
    bool seen[3] = {false, false, false};
    while (!t_end(l, pos)) {
      VType group;
      if (t[pos].kind != Tok::ident || !type_word(t[pos].text, group) || t[pos + 1].text != "(")
        return error(l.where, Text::call_group_expected);
      const int g = int(group);
      if (seen[g]) return error(l.where, Text::call_group_twice);
      seen[g] = true;
      pos += 2;
      // The position within the group; empty entries advance it without adding an argument.
      // int(1,,3) gives arguments for positions 0 and 2 and a count of 3.
      int n = 0;
      for (;;) {
        if (t[pos].text == ")" && t[pos].kind == Tok::op) {
          if (n > 0 || t[pos - 1].text == ",") ++n;  // a trailing empty entry counts
          ++pos;
          break;
        }
        if (t[pos].kind == Tok::op && t[pos].text == ",") {
          ++n;
          ++pos;
          continue;
        }
        Expr e;
        if (!expression(l, pos, e)) return;
        if ((g == 2) != (e.type == VType::text)) return error(l.where, Text::call_value_group);
        // A seventeenth value could take the first parameter number of the next group, so it is
        // refused before it is added.
        if (n >= 16) return error(l.where, Text::call_group_size);
        args.push_back(expression_argument(base + g * 16 + n, e.code, expression_type(e)));
        if (t[pos].text == ",") {
          ++n;
          ++pos;
          // int(1,) ends here with a count of 2: the entry after the last comma is empty but still
          // counted.
          if (t[pos].text == ")") {
            ++n;
            ++pos;
            break;
          }
          continue;
        }
        if (t[pos].text != ")") return error(l.where, Text::paren_expected);
        ++n;
        ++pos;
        break;
      }
      // Empty entries add no argument and so slip past the check above; this one catches them.
      if (n > 16) return error(l.where, Text::call_group_size);
      counts[g] = n;
    }
    // The word carries the counts because skipped entries cannot be seen from the arguments.
    emit(is_call ? 43 : 79, std::move(args), l, encode_call_word(counts[0], counts[1], counts[2]));
  }

  static bool is_assignment_op(const Token& t) {
    static const std::set<std::string> ops = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
    return t.kind == Tok::op && ops.count(t.text);
  }

  // Tells NAME = value from COMMAND name=value by what follows the first name. In hp[i] += 5 the
  // brackets are skipped and += is found; in a command the next token is another name, so the
  // answer is no. Operators inside brackets are ignored.
  static bool is_assignment(const std::vector<Token>& t) {
    if (t[0].kind != Tok::ident) return false;
    // Skip a reference: NAME, NAME[...]...; then an assignment operator must follow.
    size_t i = 1;
    int depth = 0;
    while (t[i].kind != Tok::end) {
      if (t[i].kind == Tok::op && t[i].text == "[")
        ++depth;
      else if (t[i].kind == Tok::op && t[i].text == "]")
        --depth;
      else if (depth == 0)
        break;
      ++i;
    }
    static const std::set<std::string> ops = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
    return t[i].kind == Tok::op && ops.count(t[i].text);
  }

  // The numbers go into the operator byte of an argument. at() throws on any other text, so
  // callers test for an assignment first.
  static uint8_t assignment_operator(const std::string& op) {
    static const std::map<std::string, uint8_t> m = {{"=", 0},  {"+=", 1}, {"-=", 2},
                                                     {"*=", 3}, {"/=", 4}, {"%=", 5},
                                                     {"&=", 6}, {"|=", 7}, {"^=", 8}};
    return m.at(op);
  }

  // The target is compiled as a reference, and the operator travels with it in argument 0: hp += 5
  // puts operator 1 there and the plain value 5 in argument 1.
  void assignment(const Line& l) {
    size_t pos = 0;
    Expr target;
    ExpressionParser p(l.tokens, pos, &symbols_);
    p.language = language_;
    if (!p.parse_reference(target, 0)) return error(l.where, p.error);
    const uint8_t op = assignment_operator(l.tokens[pos].text);
    ++pos;
    Expr value;
    if (!expression(l, pos, value) || !at_end(l, pos)) return;
    if ((target.type == VType::text) != (value.type == VType::text))
      return error(l.where, Text::value_type_mismatch);
    emit(53,
         {expression_argument(0, target.code, 1, op),
          expression_argument(1, value.code, expression_type(value))},
         l);
  }

  // COMMAND name=expr name+=expr name=@.mark ... [word=N]
  void command(const Line& l) {
    const auto& t = l.tokens;
    const SdkCommand* c = find_command(t[0].text);
    if (!c) {
      // Statement words are offered too, so a misspelt whlie is compared with while as well as
      // with the command names.
      std::vector<std::string> known(std::begin(kStatementWords), std::end(kStatementWords));
      for (const SdkCommand& d : command_definitions()) known.push_back(d.name);
      return error(l.where, with_suggestion(language_, say(Text::unknown_command, {t[0].text}),
                                            closest_name(t[0].text, known)));
    }
    std::vector<CompiledArgument> args;
    std::vector<PendingMark> marks;
    uint16_t word = 0;
    size_t pos = 1;
    // Holds parameter indexes rather than names, so two names for one index would count as given
    // twice.
    std::set<int> given;
    while (!t_end(l, pos)) {
      if (t[pos].kind != Tok::ident)
        return error(l.where, Text::parameter_name_expected, {t[pos].text});
      const std::string name = t[pos].text;
      const std::string& op_text = t[pos + 1].text;
      if (!is_assignment_op(t[pos + 1])) return error(l.where, Text::equals_expected_after, {name});
      const uint8_t op = assignment_operator(op_text);
      pos += 2;
      // Handled before the parameter lookup, so word= sets the instruction word whatever the
      // command.
      if (name == "word") {
        if (t[pos].kind != Tok::integer || t[pos].integer < 0 || t[pos].integer > 0xFFFF)
          return error(l.where, Text::word_range);
        word = uint16_t(t[pos++].integer);
        continue;
      }
      // A command whose parameters are not known accepts any index from 0 up that find_parameter
      // returns and leaves def null, which turns off the checks below.
      const int index = find_parameter(*c, name);
      const bool known = c->parameters_known;
      if (index < 0 || (known && size_t(index) >= c->parameters.size())) {
        std::vector<std::string> names;
        for (const SdkParameter& p : c->parameters)
          if (p.defined) names.push_back(p.name);
        return error(l.where, with_suggestion(language_, say(Text::no_parameter, {c->name, name}),
                                              closest_name(name, names)));
      }
      if (!given.insert(index).second) return error(l.where, Text::parameter_twice, {name});
      const SdkParameter* def = known ? &c->parameters[size_t(index)] : nullptr;
      // @12 gives an instruction index directly; @.mark stores 0 and waits. here() is already the
      // index of this instruction, because nothing is emitted until the whole line has parsed.
      if (t[pos].kind == Tok::op && t[pos].text == "@") {
        ++pos;
        if (t[pos].kind == Tok::integer) {
          args.push_back(index_argument(index, int32_t(t[pos++].integer)));
        } else if (t[pos].text == "." && t[pos + 1].kind == Tok::ident) {
          // Registered only once the instruction is emitted: a later error drops it.
          marks.push_back({here(), args.size(), t[pos + 1].text, l.where});
          args.push_back(index_argument(index, 0));
          pos += 2;
        } else {
          return error(l.where, Text::at_needs_target);
        }
        continue;
      }
      if (def && def->index) return error(l.where, Text::takes_target, {name});
      // A literal parameter stores the bytes of the text themselves, with no expression code
      // around them.
      if (def && def->literal) {
        if (t[pos].kind != Tok::text) return error(l.where, Text::takes_text_constant, {name});
        Bytes bytes(t[pos].text.begin(), t[pos].text.end());
        ++pos;
        args.push_back(expression_argument(index, bytes, 3, op));
        continue;
      }
      // Lets the label test below tell a lone text token from a longer expression: "a" + x moves
      // pos by more than one and is not taken as a label name.
      const size_t value_start = pos;
      Expr e;
      if (!expression(l, pos, e)) return;
      // A label given as one text constant names a label that must exist.
      if (def && def->name == "label" && op == 0 && pos == value_start + 1 &&
          t[value_start].kind == Tok::text && takes_label(c->id))
        label_uses_.push_back({t[value_start].text, l.where});
      int type = expression_type(e);
      bool explicit_type = false;
      // A :N after the value sets the type number by hand and skips the checks against the
      // parameter's kind.
      if (t[pos].kind == Tok::op && t[pos].text == ":" && t[pos + 1].kind == Tok::integer) {
        type = int(t[pos + 1].integer);
        if (type < 0 || type > 255) return error(l.where, Text::expression_type_range);
        explicit_type = true;
        pos += 2;
      }
      if (def && !explicit_type) {
        if (def->kind == ParameterKind::text && e.type != VType::text)
          return error(l.where, Text::parameter_needs_text, {name});
        if (def->kind == ParameterKind::numeric && !def->output && !def->variable &&
            e.type == VType::text)
          return error(l.where, Text::parameter_needs_number, {name});
      }
      args.push_back(expression_argument(index, e.code, type, op));
    }
    if (args.size() > 255) return error(l.where, Text::too_many_arguments_in_line);
    // From here the line cannot fail, so its marks can join pending_ and will match the
    // instruction emitted next.
    pending_.insert(pending_.end(), marks.begin(), marks.end());
    emit(c->id, std::move(args), l, word);
  }

  // The commands whose "label" parameter is where they go: a jump, a call, a task start.
  static bool takes_label(int id) {
    return id == command::jump || id == command::call_label || id == command::task_start;
  }

  const SourceReader& read_;
  CompiledProgram& program_;
  std::vector<std::string>& errors_;
  MessageLanguage language_;
  Symbols symbols_;
  // Automatic ids begin just above the 999 that run uses as the floor for highest_variable_id.
  int32_t next_id_ = 1000;
  std::set<int32_t> used_ids_;
  // Gets every id that new_variable hands out, automatic ones included.
  std::vector<int32_t> explicit_ids_;
  std::map<std::string, std::string> label_names_;  // Shift-JIS name -> where it is defined
  std::vector<LabelUse> label_uses_;
  std::map<std::string, std::string> declared_at_;  // name -> where it was declared
  std::set<uint16_t> declared_ids_;                 // ids already written to ktv.kbn
  CompiledFile* file_ = nullptr;
  uint16_t file_number_ = 0;
  std::map<std::string, int32_t> marks_;
  std::vector<PendingMark> pending_;
  std::vector<BlockState> stack_;
  // Structures open at the current line; a label records both numbers unless its settings replace
  // them.
  int block_depth_ = 0, loop_depth_ = 0;
};

}  // namespace

// Returns true when this call added no errors, whatever the list held on entry. The program is
// filled along the way and may be partial when the result is false.
bool compile_program(const std::vector<std::string>& scripts, const SourceReader& read,
                     CompiledProgram& program, std::vector<std::string>& errors,
                     const CompileOptions& options) {
  const size_t before = errors.size();
  const MessageLanguage language = options.language.value_or(message_language_from_environment());
  // A separate list starts empty, so the result of run would not be affected by errors from
  // earlier steps; the new ones are then added after those.
  std::vector<std::string> local;
  Compiler c(read, program, local, language);
  c.run(scripts);
  errors.insert(errors.end(), local.begin(), local.end());
  // The runtime starts the game at SYSTEM_START; a project of scripts without it assembles (a
  // part of a game may be assembled alone) but would not start.
  if (options.warnings && errors.size() == before && !scripts.empty() &&
      !c.has_label("SYSTEM_START"))
    options.warnings->push_back(scripts[0] + ": " + message_text(language, Text::warning_prefix) +
                                message_text(language, Text::no_system_start));
  return errors.size() == before;
}

}  // namespace kestro::sdk

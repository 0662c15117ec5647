/*
 * Rebuilds script source, project settings and the error catalogue from a game's ktbin data, and
 * refuses data that the listing could not express faithfully. disassemble loads the tables, checks
 * declarations and labels, then gives each script file its own Writer, which turns instruction
 * records into lines. Expressions are decoded to text, compiled again and compared with the stored
 * bytes; a mismatch is written as hexadecimal code. The declared variable types feed that second
 * compilation, so declarations must be read and checked before any script is written. Failures
 * travel upwards as false with an error text.
 */
#include "tools/sdk/disassembler.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "base/bytes.h"
#include "base/errors.h"
#include "base/hash.h"
#include "base/sjis.h"
#include "resources/file_layer.h"
#include "tools/sdk/command_definitions.h"
#include "tools/sdk/listing_settings.h"
#include "tools/sdk/listing_text.h"
#include "tools/sdk/project.h"
#include "tools/sdk/script_compiler.h"
#include "tools/sdk/script_writer.h"
#include "vm/command_ids.h"
#include "vm/configuration.h"
#include "vm/script_data.h"

namespace kestro::sdk {
namespace {

// A piece of decoded text on the expression stack. atomic is false when the text needs parentheses
// as an operand, as with the result of a binary operator or a negative real.
struct Item {
  std::string text;
  bool atomic = true;
};
std::string operand(const Item& i) {
  return i.atomic ? i.text : "(" + i.text + ")";
}

// Id 12 with prefix '#' gives #$12. A prefix byte other than '`' and '#' leaves no trace in the
// text, and decode_expression does not report it; the byte comparison in expression_text is what
// can notice it.
std::string variable_name(uint8_t prefix, uint16_t id) {
  std::string p = prefix == '`' ? "`" : prefix == '#' ? "#" : "";
  return p + "$" + std::to_string(id);
}

}  // namespace

// The code is postfix: each record is an operator byte, a two-byte little-endian length and that
// many payload bytes. Values are pushed and operators replace their operands with the combined
// text, so 2, 3, +, 4, * becomes "2 + 3" and then "(2 + 3) * 4". On false, text is left as it was.
bool decode_expression(const Bytes& code, std::string& text) {
  // An array element whose subscripts are still being read. stack_at is the stack height when it
  // was opened, so the entries from there upwards are its subscripts.
  struct Open {
    size_t stack_at;
    std::string name;
  };
  std::vector<Item> stack;
  std::vector<Open> open;
  // The bytes '&' and '|' mean the logical operators && and ||; the bitwise ones are stored as 'A'
  // and 'O'.
  static const std::map<uint8_t, const char*> binary = {
      {'!', "!="}, {'%', "%"},  {'&', "&&"}, {'*', "*"}, {'+', "+"}, {'-', "-"},
      {'/', "/"},  {'<', "<"},  {'=', "=="}, {'>', ">"}, {'A', "&"}, {'O', "|"},
      {'S', "<="}, {'Z', ">="}, {'^', "^"},  {'|', "||"}};
  size_t pos = 0;
  while (pos < code.size()) {
    if (code.size() - pos < 3) return false;
    const uint8_t op = code[pos];
    const size_t n = load_le16(&code[pos + 1]);
    // The length is compared with what remains rather than added to pos. The check for three
    // header bytes comes first, so the unsigned subtraction cannot wrap.
    if (code.size() - pos - 3 < n) return false;
    const uint8_t* p = &code[pos + 3];
    pos += 3 + n;
    auto fixed = [&](size_t want) { return n == want; };
    if (auto b = binary.find(op); b != binary.end()) {
      // Inside an open subscript both operands must lie above stack_at. With stack_at 1 the stack
      // needs three entries, or the operator would consume a value from outside the bracket.
      if (n != 0 || stack.size() < 2 + (open.empty() ? 0 : open.back().stack_at)) return false;
      Item r = stack.back();
      stack.pop_back();
      Item& l = stack.back();
      // A nested binary operand is put in parentheses whatever its operator, so the text never
      // depends on precedence: a + b + c comes out as (a + b) + c.
      l = {operand(l) + " " + b->second + " " + operand(r), false};
      continue;
    }
    switch (op) {
      case 'B':
        if (!fixed(1)) return false;
        // Stored integers are signed, so the byte 0xFF reads as -1.
        stack.push_back({std::to_string(int8_t(p[0]))});
        break;
      case 'W':
        if (!fixed(2)) return false;
        stack.push_back({std::to_string(int16_t(load_le16(p)))});
        break;
      case 'I':
        if (!fixed(4)) return false;
        stack.push_back({std::to_string(int32_t(load_le32(p)))});
        break;
      case 'L':
        if (!fixed(8)) return false;
        stack.push_back({std::to_string(int64_t(load_le64(p)))});
        break;
      case 'F': {
        if (!fixed(8)) return false;
        double v;
        uint64_t bits = load_le64(p);
        std::memcpy(&v, &bits, 8);
        // Infinities and NaN are refused here, which makes expression_text fall back to the byte
        // form.
        if (!std::isfinite(v)) return false;
        stack.push_back({real_text(v), v >= 0});
        break;
      }
      case 'M': {
        std::string sjis;
        // The reader takes the whole record, so the span starts again at the three header bytes
        // just before p.
        if (!read_constant_text(std::span<const uint8_t>(p - 3, n + 3), sjis)) return false;
        stack.push_back({quote_text(sjis)});
        break;
      }
      case 'H':
      case 'v':
        if (!fixed(3)) return false;
        stack.push_back({variable_name(p[0], load_le16(p + 1)) + (op == 'v' ? "[]" : "")});
        break;
      case 'V':
        if (!fixed(3)) return false;
        open.push_back({stack.size(), variable_name(p[0], load_le16(p + 1))});
        break;
      case ')': {
        // A closing bracket needs an open element and at least one subscript above its mark. For
        // example, opening $7, pushing 1 and 2 and closing gives $7[1, 2]; commas separate the
        // subscripts, so these need no parentheses of their own.
        if (n != 0 || open.empty() || stack.size() == open.back().stack_at) return false;
        std::string s = open.back().name + "[";
        for (size_t i = open.back().stack_at; i < stack.size(); ++i)
          s += (i > open.back().stack_at ? ", " : "") + stack[i].text;
        stack.resize(open.back().stack_at);
        open.pop_back();
        stack.push_back({s + "]"});
        break;
      }
      case 'R':
      case 'i':
      case 's':
        if (n != 0 || stack.empty()) return false;
        // The result already ends in its own parentheses and counts as atomic, so a surrounding
        // operator adds no more.
        stack.back() = {std::string(op == 'R'   ? "-("
                                    : op == 'i' ? "int("
                                                : "str(") +
                        stack.back().text + ")"};
        break;
      default:
        return false;
    }
  }
  // Valid code leaves exactly one value and no open bracket. Empty code fails here too, with
  // nothing on the stack.
  if (stack.size() != 1 || !open.empty()) return false;
  text = stack[0].text;
  return true;
}

namespace {

// One variable record from ktv.kbn. The type decides which value is filled: 1 integer, 2 real, 3
// text. For type 3 the bytes are expression code, not plain characters.
struct Declaration {
  uint8_t scope, attribute, type, dims;
  uint16_t file, id;
  std::vector<int32_t> dimensions;
  int64_t integer = 0;
  double real = 0;
  Bytes text;
};

bool read_declarations(const std::vector<uint8_t>& image, std::vector<Declaration>& out) {
  ByteReader r(image, 8);
  const uint16_t count = r.u16();
  for (uint32_t i = 0; i < count && !r.failed(); ++i) {
    Declaration d;
    d.scope = r.u8();
    d.attribute = r.u8();
    d.file = r.u16();
    d.id = r.u16();
    d.type = r.u8();
    d.dims = r.u8();
    // Nine dimensions pass here although eight is the limit, so that check_declarations can refuse
    // them with a message that names the variable.
    if (d.dims > 9) return false;
    for (int k = 0; k < d.dims; ++k) d.dimensions.push_back(r.i32());
    // The value's size depends on its type, so an unknown type leaves no way to find the next
    // record and ends the reading.
    if (d.type == 1)
      d.integer = r.i64();
    else if (d.type == 2)
      d.real = r.f64();
    else if (d.type == 3) {
      auto b = r.bytes(r.u16());
      d.text.assign(b.begin(), b.end());
    } else
      return false;
    out.push_back(std::move(d));
  }
  return !r.failed();
}

// The runtime takes declarations the assembler never writes; a listing of them would assemble
// to something else, or not at all. Returns what is wrong, or "".
std::string check_declarations(const std::vector<Declaration>& declarations, size_t scripts) {
  std::set<uint16_t> ids;
  for (size_t i = 0; i < declarations.size(); ++i) {
    const Declaration& d = declarations[i];
    const std::string where =
        "ktbin/ktv.kbn, declaration " + std::to_string(i) + " ($" + std::to_string(d.id) + "): ";
    // Writer::declaration uses the scope as an array index without testing it, so it relies on
    // this check.
    if (d.scope < 1 || d.scope > 3)
      return where + "scope " + std::to_string(d.scope) + " is not 1..3";
    if (d.attribute < 1 || d.attribute > 4)
      return where + "attribute " + std::to_string(d.attribute) + " is not 1..4";
    if (d.scope == 2 && d.file >= scripts)
      return where + "it belongs to script file " + std::to_string(d.file) +
             ", which is not listed";
    if (d.scope != 2 && d.file != 0)
      return where + "a variable of scope " + std::to_string(d.scope) + " names script file " +
             std::to_string(d.file);
    if (d.dimensions.size() > 8) return where + "more than 8 dimensions";
    for (int32_t n : d.dimensions)
      if (n < 1 || n > 4000000)
        return where + "dimension " + std::to_string(n) + " is not 1..4000000";
    if (d.type == 2 && !std::isfinite(d.real))
      return where + "the initial value is not a finite number";
    // One set covers all scopes and files, so the same id in two script files is refused as well.
    if (!ids.insert(d.id).second) return where + "the variable is declared twice";
  }
  // Variables that belong to no single file are written into the first script, so without any
  // script they would have no place in the listing.
  if (!declarations.empty() && scripts == 0)
    return "ktbin/ktv.kbn declares variables, but ktbin/ktt_list.kbn lists no script file";
  return "";
}

std::string check_labels(const std::vector<Label>& labels,
                         const std::array<int32_t, 256>& buckets) {
  std::set<std::string> names;
  for (size_t i = 0; i < labels.size(); ++i) {
    const Label& l = labels[i];
    const std::string where =
        "ktbin/ktl.kbn, label " + std::to_string(i) + " " + quote_text(l.name) + ": ";
    if (!sayable_label_name(l.name)) return where + "the name cannot stand on a label line";
    // A label line carries the name but no hash, so a stored hash that differs from the computed
    // one would be lost.
    if (l.hash != murmur_hash2(l.name)) return where + "its hash does not match its name";
    if (!names.insert(l.name).second) return where + "the name is defined twice";
    // A lookup starts at the bucket of the hash's top byte; the assembler's table finds them all.
    if (size_t(buckets[l.hash >> 24]) > i) return where + "its bucket starts after it";
  }
  return "";
}

// The types of the variables that script file `file` sees by id: the start-up variables and its
// own file variables, as the assembler's symbol table has them.
using VariableTypes = std::map<int, int>;
VariableTypes types_in_file(const std::vector<Declaration>& declarations, size_t file) {
  VariableTypes types;
  for (const auto& d : declarations)
    if (d.scope != 2 || d.file == file) types[d.id] = d.type;
  return types;
}

// Expression bytes as the language says them, or as code"..." when the decoded text would not
// assemble to the same bytes. `type` receives the expression type the assembler gives the text.
std::string expression_text(const Bytes& code, const VariableTypes& types, int& type, bool& text) {
  std::string decoded;
  Bytes again;
  // The steps must run in this order, as each uses the result of the one before. The comparison
  // catches texts that are correct but encoded differently: a 5 stored in four bytes reads as 5,
  // but if the assembler picks a shorter record, the bytes differ and the hexadecimal form is
  // kept.
  if (decode_expression(code, decoded) && compile_expression_text(decoded, again, type, &types) &&
      again == code) {
    text = type == 3 || type == 4;
    return decoded;
  }
  // The compilation may already have set a type for text that is now rejected, so it is replaced
  // with the type of a code"..." value.
  type = 1;
  text = false;
  return "code\"" + hex_text(code) + "\"";
}

// Writes the declarations and instructions of one script file. The types are its own copy, but
// label_codes is held by reference, so that set must outlive the writer.
class Writer {
 public:
  // `label_codes`: the text constants that name the program's labels.
  Writer(std::string file_name, VariableTypes types, const std::set<Bytes>& label_codes)
      : where_(std::move(file_name)), types_(std::move(types)), label_codes_(label_codes) {}

  // Set when a method returns false: the file and what in it has no faithful listing.
  std::string error;

  // Scope 1, type 1, id 5, dimensions 3 and 2, value 0 and attribute 2 give "global int $5[3, 2] =
  // 0 attribute=2". The name arrays start with an unused entry because scopes and types count from
  // 1.
  std::string declaration(const Declaration& d) {
    static const char* scopes[] = {"", "global", "file", "system"};
    static const char* types[] = {"", "int", "real", "text"};
    std::string s =
        std::string(scopes[d.scope]) + " " + types[d.type] + " $" + std::to_string(d.id);
    if (!d.dimensions.empty()) {
      s += "[";
      for (size_t i = 0; i < d.dimensions.size(); ++i)
        s += (i ? ", " : "") + std::to_string(d.dimensions[i]);
      s += "]";
    }
    if (d.type == 1) s += " = " + std::to_string(d.integer);
    if (d.type == 2) s += " = " + real_text(d.real);
    if (d.type == 3) {
      int type;
      bool text;
      std::string value = expression_text(d.text, types_, type, text);
      // The assembler takes a text value or code"..." only.
      if (!text && value.rfind("code\"", 0) != 0) value = "code\"" + hex_text(d.text) + "\"";
      s += " = " + value;
    }
    return s + " attribute=" + std::to_string(d.attribute);
  }

  // Works in two passes. The first builds the instruction lines and collects the instructions that
  // arguments point to; the second puts labels and marks between the lines. A target may lie
  // before the instruction that names it, so marks cannot be written in a single pass.
  bool file(const ScriptFile& f, const std::vector<const Label*>& labels, std::string& out) {
    std::set<uint32_t> marks;
    std::vector<std::string> lines(f.instruction_count);
    const auto& defs = command_definitions();
    for (uint32_t i = 0; i < f.instruction_count; ++i) {
      // The id is used directly as an index into the definitions, so it must be tested before the
      // name is read.
      if (f.command_ids[i] >= defs.size())
        return refuse(i, "command id " + std::to_string(f.command_ids[i]) +
                             " is not one the assembler knows");
      const SdkCommand& c = defs[f.command_ids[i]];
      std::string s = "  " + c.name;
      std::set<uint8_t> given;
      for (uint32_t k = 0; k < f.argument_counts[i]; ++k) {
        const ArgumentRecord a = f.argument(i, k);
        if (!given.insert(a.parameter).second)
          return refuse(i, "parameter " + std::to_string(a.parameter) + " is given twice");
        std::string text;
        if (!argument(c, f, i, k, marks, text)) return false;
        s += " " + text;
      }
      if (f.command_words[i]) s += " word=" + std::to_string(f.command_words[i]);
      lines[i] = s + "  ; line " + std::to_string(f.line(i));
    }
    // Runs one step past the last instruction, because a label or mark may stand at the end of the
    // file: with 3 instructions, position 3 comes after the last line and has no line of its own.
    for (uint32_t i = 0; i <= f.instruction_count; ++i) {
      for (const Label* l : labels)
        if (uint32_t(l->instruction) == i)
          out += "*" + sjis_to_utf8(l->name) + " blocks=" + std::to_string(l->block_depth) +
                 " loops=" + std::to_string(l->loop_depth) + "\n";
      if (marks.count(i)) out += ".i" + std::to_string(i) + "\n";
      if (i < f.instruction_count) out += lines[i] + "\n";
    }
    return true;
  }

 private:
  // Returns false so that callers can record the error and leave in one statement.
  bool refuse(uint32_t instruction, const std::string& why) {
    error = where_ + ", instruction " + std::to_string(instruction) + ": " + why;
    return false;
  }

  // name=expression, with the type and operator written out when they are not what the
  // assembler would choose by itself.
  bool argument(const SdkCommand& c, const ScriptFile& f, uint32_t i, uint32_t k,
                std::set<uint32_t>& marks, std::string& out) {
    static const char* ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
    const ArgumentRecord a = f.argument(i, k);
    const std::string number = std::to_string(a.parameter);
    if (c.parameters_known && a.parameter >= c.parameters.size())
      return refuse(i, c.name + " has no parameter " + number);
    // Stays null while the command's parameters are undefined, so later uses of def test it first.
    const SdkParameter* def = c.parameters_known ? &c.parameters[a.parameter] : nullptr;
    std::string name = "p" + number;
    // The defined name is used only if it leads back to this index. If two parameters shared a
    // name, the lookup could give just one of them, and the other would be written as pN.
    if (def && def->defined && find_parameter(c, def->name) == a.parameter) name = def->name;
    if (find_parameter(c, name) != a.parameter)
      return refuse(i, "parameter " + number + " of " + c.name + " has no name to write it by");
    if (def && def->index) {
      // An index past the end of the file has no place for a mark.
      if (a.length == 0 || a.length > f.instruction_count) {
        out = name + "=@" + std::to_string(a.length);
      } else {
        marks.insert(a.length);
        out = name + "=@.i" + std::to_string(a.length);
      }
      return true;
    }
    if (a.operator_byte > 8)
      return refuse(i, "argument " + std::to_string(k) + " has operator " +
                           std::to_string(a.operator_byte) + ", which the language does not have");
    const std::string op = ops[a.operator_byte];
    auto span = f.expression(a);
    // An empty span is normal only for length 0; with any other length it means that the
    // expression could not be found in its section.
    if (span.empty() && a.length != 0)
      return refuse(i, "argument " + std::to_string(k) + " lies outside the expression section");
    const Bytes code(span.begin(), span.end());
    const int type = a.type_word & 0xFF;
    if (def && def->literal) {
      const std::string text(code.begin(), code.end());
      // Literal text is listed without a type, so a stored type other than 3 would be lost, as
      // would characters that do not survive the conversion to UTF-8.
      if (type != 3 || !survives_utf8(text))
        return refuse(i, "the literal text of " + name + " cannot be written back");
      out = name + op + quote_text(text);
      return true;
    }
    int inferred = 0;
    bool text_value = false;
    std::string value = expression_text(code, types_, inferred, text_value);
    // An explicit type also lifts the assembler's check of a value against its parameter.
    bool explicit_type = type != inferred;
    // These cases need the type written even when it equals the inferred one: a text parameter
    // holding a non-text value, and a plain numeric parameter holding text. Output and variable
    // parameters accept any type and are left out.
    if (def && def->kind == ParameterKind::text && !text_value) explicit_type = true;
    if (def && def->kind == ParameterKind::numeric && !def->output && !def->variable && text_value)
      explicit_type = true;
    // The assembler checks that a label named by one text constant exists; a jump to a label
    // that the data lacks is written in parentheses, which the check leaves to the runtime.
    const bool one_constant =
        code.size() >= 3 && code[0] == 'M' && size_t(code[1] | code[2] << 8) + 3 == code.size();
    // one_constant holds when a single 'M' record fills the code: length 5 plus its 3 header bytes
    // must make 8 bytes in all. A label that is computed from several records is left as it is.
    if (def && def->name == "label" && a.operator_byte == 0 && one_constant &&
        (c.id == command::jump || c.id == command::call_label || c.id == command::task_start) &&
        !label_codes_.count(code))
      value = "(" + value + ")";
    out = name + op + value + (explicit_type ? ":" + std::to_string(type) : "");
    return true;
  }

  std::string where_;
  VariableTypes types_;
  const std::set<Bytes>& label_codes_;
};

}  // namespace

// Fills the listing step by step, so after false it may be partly filled and must not be used.
bool disassemble(const std::string& game_dir, const std::string& title_utf8, Listing& listing,
                 std::string& error) {
  // The script key is derived from the title, so a title that project.ini could not give back
  // unchanged would lead to another key.
  if (title_utf8.find_first_of("\r\n") != std::string::npos ||
      (!title_utf8.empty() && (title_utf8.front() == ' ' || title_utf8.back() == ' '))) {
    error = "the title cannot be written to project.ini: it has a line break or blank ends";
    return false;
  }
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors(stop);
  {
    // Messages about damaged files come from the SDK's own catalogue.
    std::vector<std::pair<int, std::string>> catalogue;
    std::vector<std::string> ignored;
    parse_catalogue(default_catalogue_source(), "", catalogue, ignored);
    errors.load_catalogue(write_error_catalogue(catalogue));
  }
  FileLayer files(errors);
  files.set_game_dir(game_dir.empty() || game_dir.back() == '/' ? game_dir : game_dir + "/");
  ScriptData data(errors, files);
  data.set_script_key(script_key_for_title(title_utf8));
  data.set_resolve_labels(false);
  // `file`: named in front of a message that does not name a file itself (the variables that a
  // script file creates when it loads report without one).
  auto fail = [&](const std::string& file = "") {
    error = sjis_to_utf8(errors.last_text());
    for (char& c : error)
      if (c == '\n') c = ' ';
    if (!file.empty() && error.find(".kbn") == std::string::npos) error = file + ": " + error;
    return false;
  };
  // The chain stops at the first load that fails, so the last reported text that fail() picks up
  // belongs to it.
  if (data.load_command_table() != 0 || data.load_script_header() != 0 ||
      data.load_script_list() != 0 || data.load_variable_declarations() != 0 ||
      data.load_labels() != 0)
    return fail();
  std::vector<Declaration> declarations;
  // The declarations are read again from the raw file to get every field of each record for
  // checking and listing.
  auto ktv = files.load("ktbin\\ktv.kbn", false);
  if (!ktv || !read_declarations(std::vector<uint8_t>(ktv->begin(), ktv->end()), declarations)) {
    error = "ktbin/ktv.kbn is damaged";
    return false;
  }
  error = check_declarations(declarations, data.script_names.size());
  if (error.empty()) error = check_labels(data.labels, data.label_buckets);
  if (!error.empty()) return false;

  // Project settings and the catalogue.
  std::string& ini = listing.project_ini;
  ini = "# Disassembled by kestro-sdk dis\ntitle = " + title_utf8 + "\n";
  // Both files are optional: if one cannot be loaded, its part of the listing is left out and the
  // work goes on.
  if (auto image = files.load("ktbin\\ktcfg.kbn", false))
    if (!settings_text(*image, errors, ini, error)) return false;
  if (auto image = files.load("ktbin\\kte.kbn", false))
    if (!catalogue_text(*image, listing.errors_txt, error)) return false;

  // Holds the names of all labels, whatever their file, already encoded as constants so that label
  // arguments can be compared byte for byte.
  std::set<Bytes> label_codes;
  for (const auto& l : data.labels) label_codes.insert(text_constant_code(l.name));
  const std::vector<std::string> names = script_file_names(data.script_names);
  std::string script_list;
  for (size_t n = 0; n < data.script_names.size(); ++n) {
    script_list += (n ? ", " : "") + names[n];
    std::string text =
        "; script file " + std::to_string(n) + " (" + quote_text(data.script_names[n]) + ")\n";
    // This name only serves error messages; the listing stores the script under names[n].
    const std::string file = replace_sjis_char(script_file_name(int32_t(n)), '\\', '/');
    Writer writer(file, types_in_file(declarations, n), label_codes);
    // File variables go into their own script and all others into script 0, so each checked
    // declaration is written exactly once.
    for (const auto& d : declarations)
      if ((d.scope == 2 && d.file == n) || (d.scope != 2 && n == 0))
        text += writer.declaration(d) + "\n";
    std::vector<const Label*> labels;
    for (const auto& l : data.labels)
      if (l.file == n) labels.push_back(&l);
    // Success is 1 here, unlike the table loads above, which return 0.
    if (data.load_script_file(int32_t(n)) != 1) return fail(file);
    if (!writer.file(*data.script_file(int32_t(n)), labels, text)) {
      error = writer.error;
      return false;
    }
    listing.scripts.emplace_back(names[n], std::move(text));
  }
  // Written last because the list is complete only after the loop. Its order is the file numbering
  // that declarations and labels refer to.
  ini += "scripts = " + script_list + "\n";
  return true;
}

}  // namespace kestro::sdk

#include "tools/sdk/disassembler.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "base/bytes.h"
#include "base/errors.h"
#include "base/sjis.h"
#include "resources/file_layer.h"
#include "tools/sdk/command_definitions.h"
#include "tools/sdk/project.h"
#include "tools/sdk/script_compiler.h"
#include "tools/sdk/script_writer.h"
#include "vm/configuration.h"
#include "vm/script_data.h"

namespace kestro::sdk {
namespace {

std::string quote(const std::string& sjis) {
  std::string utf8 = sjis_to_utf8(sjis), out = "\"";
  for (char c : utf8) {
    if (c == '\\' || c == '"')
      out += '\\', out += c;
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out + "\"";
}

std::string hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) s += d[c >> 4], s += d[c & 15];
  return s;
}

std::string real_text(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  std::string s = buf;
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

struct Item {
  std::string text;
  bool atomic = true;
};
std::string operand(const Item& i) {
  return i.atomic ? i.text : "(" + i.text + ")";
}

std::string variable_name(uint8_t prefix, uint16_t id) {
  std::string p = prefix == '`' ? "`" : prefix == '#' ? "#" : "";
  return p + "$" + std::to_string(id);
}

}  // namespace

bool decode_expression(const Bytes& code, std::string& text) {
  struct Open {
    size_t stack_at;
    std::string name;
  };
  std::vector<Item> stack;
  std::vector<Open> open;
  static const std::map<uint8_t, const char*> binary = {
      {'!', "!="}, {'%', "%"},  {'&', "&&"}, {'*', "*"}, {'+', "+"}, {'-', "-"},
      {'/', "/"},  {'<', "<"},  {'=', "=="}, {'>', ">"}, {'A', "&"}, {'O', "|"},
      {'S', "<="}, {'Z', ">="}, {'^', "^"},  {'|', "||"}};
  size_t pos = 0;
  while (pos < code.size()) {
    if (code.size() - pos < 3) return false;
    const uint8_t op = code[pos];
    const size_t n = load_le16(&code[pos + 1]);
    if (code.size() - pos - 3 < n) return false;
    const uint8_t* p = &code[pos + 3];
    pos += 3 + n;
    auto fixed = [&](size_t want) { return n == want; };
    if (auto b = binary.find(op); b != binary.end()) {
      if (n != 0 || stack.size() < 2 + (open.empty() ? 0 : open.back().stack_at)) return false;
      Item r = stack.back();
      stack.pop_back();
      Item& l = stack.back();
      l = {operand(l) + " " + b->second + " " + operand(r), false};
      continue;
    }
    switch (op) {
      case 'B':
        if (!fixed(1)) return false;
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
        if (!std::isfinite(v)) return false;
        stack.push_back({real_text(v), v >= 0});
        break;
      }
      case 'M': {
        std::string sjis;
        if (!read_constant_text(std::span<const uint8_t>(p - 3, n + 3), sjis)) return false;
        stack.push_back({quote(sjis)});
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
        stack.back() = {std::string(op == 'R'   ? "-("
                                    : op == 'i' ? "int("
                                                : "str(") +
                        stack.back().text + ")"};
        break;
      default:
        return false;
    }
  }
  if (stack.size() != 1 || !open.empty()) return false;
  text = stack[0].text;
  return true;
}

namespace {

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
    if (d.dims > 9) return false;
    for (int k = 0; k < d.dims; ++k) d.dimensions.push_back(r.i32());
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

class Writer {
 public:
  explicit Writer(std::map<int, int> types) : types_(std::move(types)) {}

  // name=expression, with the type and operator written out when they are not what the
  // assembler would choose by itself.
  std::string argument(const SdkParameter* def, const std::string& name, const ScriptFile& f,
                       const ArgumentRecord& a, std::set<uint32_t>& marks) {
    static const char* ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
    if (def && def->index) {
      if (a.length == 0) return name + "=@0";  // no alternative branch
      marks.insert(a.length);
      return name + "=@.i" + std::to_string(a.length);
    }
    const std::string op = a.operator_byte <= 8 ? ops[a.operator_byte] : "=";
    auto span = f.expression(a);
    Bytes code(span.begin(), span.end());
    if (def && def->literal) return name + op + quote(std::string(code.begin(), code.end()));
    std::string text;
    Bytes again;
    int inferred = 0;
    if (!decode_expression(code, text) ||
        !compile_expression_text(text, again, inferred, &types_) || again != code)
      text = "code\"" + hex(code) + "\"", inferred = 1;
    const int type = a.type_word & 0xFF;
    return name + op + text + (type != inferred ? ":" + std::to_string(type) : "");
  }

  std::string declaration(const Declaration& d) {
    static const char* scopes[] = {"global", "global", "file", "system"};
    static const char* types[] = {"int", "int", "real", "text"};
    std::string s =
        std::string(scopes[d.scope & 3]) + " " + types[d.type] + " $" + std::to_string(d.id);
    if (!d.dimensions.empty()) {
      s += "[";
      for (size_t i = 0; i < d.dimensions.size(); ++i)
        s += (i ? ", " : "") + std::to_string(d.dimensions[i]);
      s += "]";
    }
    if (d.type == 1) s += " = " + std::to_string(d.integer);
    if (d.type == 2) s += " = " + real_text(d.real);
    if (d.type == 3) {
      std::string text;
      Bytes again;
      int type;
      if (!decode_expression(d.text, text) ||
          !compile_expression_text(text, again, type, &types_) || again != d.text)
        text = "code\"" + hex(d.text) + "\"";
      s += " = " + text;
    }
    return s + " attribute=" + std::to_string(d.attribute);
  }

  std::string file(const ScriptFile& f, const std::vector<const Label*>& labels) {
    std::set<uint32_t> marks;
    std::vector<std::string> lines(f.instruction_count);
    const auto& defs = command_definitions();
    for (uint32_t i = 0; i < f.instruction_count; ++i) {
      const SdkCommand& c = defs[f.command_ids[i]];
      std::string s = "  " + c.name;
      for (uint32_t k = 0; k < f.argument_counts[i]; ++k) {
        ArgumentRecord a = f.argument(i, k);
        const SdkParameter* def = c.parameters_known && a.parameter < c.parameters.size()
                                      ? &c.parameters[a.parameter]
                                      : nullptr;
        std::string name = def && def->defined ? def->name : "p" + std::to_string(a.parameter);
        s += " " + argument(def, name, f, a, marks);
      }
      if (f.command_words[i]) s += " word=" + std::to_string(f.command_words[i]);
      lines[i] = s + "  ; line " + std::to_string(f.line(i));
    }
    std::string out;
    for (uint32_t i = 0; i <= f.instruction_count; ++i) {
      for (const Label* l : labels)
        if (uint32_t(l->instruction) == i)
          out += "*" + sjis_to_utf8(l->name) + " blocks=" + std::to_string(l->block_depth) +
                 " loops=" + std::to_string(l->loop_depth) + "\n";
      if (marks.count(i)) out += ".i" + std::to_string(i) + "\n";
      if (i < f.instruction_count) out += lines[i] + "\n";
    }
    // Targets beyond the end still need their mark.
    for (uint32_t m : marks)
      if (m > f.instruction_count)
        out += "; instruction index " + std::to_string(m) + " lies beyond the file\n";
    return out;
  }

 private:
  std::map<int, int> types_;
};

std::string escape_catalogue(const std::string& sjis) {
  std::string utf8 = sjis_to_utf8(sjis), out;
  for (char c : utf8) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

bool safe_file_name(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
      name.find(',') != std::string::npos || name.find_first_of("\r\n") != std::string::npos)
    return false;
  return split_relative_name(name).has_value();
}

}  // namespace

bool disassemble(const std::string& game_dir, const std::string& title_utf8, Listing& listing,
                 std::string& error) {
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
  auto fail = [&] {
    error = sjis_to_utf8(errors.last_text());
    for (char& c : error)
      if (c == '\n') c = ' ';
    return false;
  };
  if (data.load_command_table() != 0 || data.load_script_header() != 0 ||
      data.load_script_list() != 0 || data.load_variable_declarations() != 0 ||
      data.load_labels() != 0)
    return fail();
  std::vector<Declaration> declarations;
  auto ktv = files.load("ktbin\\ktv.kbn", false);
  if (!ktv || !read_declarations(std::vector<uint8_t>(ktv->begin(), ktv->end()), declarations)) {
    error = "ktbin/ktv.kbn is damaged";
    return false;
  }
  std::map<int, int> types;
  for (const auto& d : declarations) types[d.id] = d.type;
  Writer writer(types);

  // Project settings and the catalogue.
  std::string& ini = listing.project_ini;
  ini = "# Disassembled by kestro-sdk dis\ntitle = " + title_utf8 + "\n";
  if (auto image = files.load("ktbin\\ktcfg.kbn", false)) {
    ProjectConfig c;
    if (load_configuration(*image, 0, 0, c, errors) == 0) {
      ini += "caption = " + sjis_to_utf8(c.caption) + "\n";
      ini += "width = " + std::to_string(c.width) + "\nheight = " + std::to_string(c.height) + "\n";
      ini += "show_window = " + std::to_string(c.show_window) + "\n";
      ini += "thread_mode = " + std::to_string(c.thread_mode) + "\n";
      ini += "debug_mode = " + std::to_string(c.debug_mode) + "\n";
      ini += "sound_option = " + std::to_string(c.sound_option) + "\n";
      ini += "window_option_a = " + std::to_string(c.window_option_a) + "\n";
      ini += "window_option_b = " + std::to_string(c.window_option_b) + "\n";
      ini += "loose_files_first_development = " + std::to_string(c.loose_files_first_development) +
             "\nloose_files_first_packaged = " + std::to_string(c.loose_files_first_packaged) +
             "\n";
      std::string list;
      for (uint8_t v : c.image_extension_priority)
        list += (list.empty() ? "" : ", ") + std::to_string(v);
      ini += "image_extensions = " + list + "\n";
      list.clear();
      for (uint8_t v : c.sound_extension_priority)
        list += (list.empty() ? "" : ", ") + std::to_string(v);
      ini += "sound_extensions = " + list + "\n";
    }
  }
  if (auto image = files.load("ktbin\\kte.kbn", false)) {
    ByteReader r(*image, 8);
    const int32_t count = r.i32();
    r.skip(4);
    listing.errors_txt = "# Error catalogue (number, tab, text)\n";
    for (int32_t i = 0; i < count && !r.failed(); ++i) {
      const uint32_t number = r.u32();
      std::string_view text = r.cstr();
      if (r.failed()) break;
      char num[16];
      std::snprintf(num, sizeof num, "%06u\t", number);
      listing.errors_txt += num + escape_catalogue(std::string(text)) + "\n";
    }
  }

  std::string script_list;
  std::set<std::string> used;
  for (size_t n = 0; n < data.script_names.size(); ++n) {
    std::string name = sjis_to_utf8(data.script_names[n]);
    if (!safe_file_name(name) || !used.insert(name).second) {
      char fallback[32];
      std::snprintf(fallback, sizeof fallback, "script%05zu.kts", n);
      name = fallback;
      used.insert(name);
    }
    script_list += (n ? ", " : "") + name;
    std::string text =
        "; script file " + std::to_string(n) + " (" + quote(data.script_names[n]) + ")\n";
    for (const auto& d : declarations)
      if ((d.scope == 2 && d.file == n) || (d.scope != 2 && n == 0))
        text += writer.declaration(d) + "\n";
    std::vector<const Label*> labels;
    for (const auto& l : data.labels)
      if (l.file == n) labels.push_back(&l);
    if (data.load_script_file(int32_t(n)) != 1) return fail();
    text += writer.file(*data.script_file(int32_t(n)), labels);
    listing.scripts.emplace_back(name, std::move(text));
  }
  ini += "scripts = " + script_list + "\n";
  return true;
}

}  // namespace kestro::sdk

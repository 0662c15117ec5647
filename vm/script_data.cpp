/*
 * Reads the compiled script data into memory: program-wide tables first, then numbered script
 * files on request. Most stages come as a pair, one fetching a file through the file layer and one
 * checking and decoding its bytes. The stages depend on each other: the header creates the
 * variable slots that declarations fill, the script list bounds the file numbers in labels, and
 * the command table and labels must exist before a script file is installed. Declarations stay in
 * raw form and are walked again whenever variables are created or reset.
 */
#include "vm/script_data.h"

#include <cstdio>
#include <new>

#include "base/bytes.h"
#include "base/errors.h"
#include "base/hash.h"
#include "base/sjis.h"
#include "resources/file_layer.h"

namespace kestro {

namespace {
constexpr const char* kCommandFile = "ktbin\\ktc.kbn";
constexpr const char* kHeaderFile = "ktbin\\ktt.kbn";
constexpr const char* kListFile = "ktbin\\ktt_list.kbn";
constexpr const char* kDeclarationFile = "ktbin\\ktv.kbn";
constexpr const char* kLabelFile = "ktbin\\ktl.kbn";
// The two commands whose label arguments are resolved to label numbers when a script file is
// installed.
constexpr int kJumpCommand = 42;
constexpr int kCallCommand = 43;
constexpr int32_t kMaxVariableId = 0xFFFF;  // ids are 16-bit in declarations and expressions
// In bytes, not characters; it equals the evaluator's text capacity without the NUL.
constexpr size_t kTextLimit = 4095;

// Walks one ktv.kbn entry; false when it runs past the image or holds an unknown type.
struct Declaration {
  // Scopes 1 and 3 are created with the program-wide variables, scope 2 together with the script
  // file named in `file`.
  uint8_t scope = 0, attribute = 0, type = 0, dimension_count = 0;
  uint16_t file = 0, id = 0;
  std::array<int32_t, 9> dimensions{};
  int64_t integer = 0;
  double real = 0;
  std::span<const uint8_t> text_code;
};

// Callers reuse one Declaration for a whole walk, so after a true result just the initial value
// matching `type` is current; the other two may be left from an earlier entry. `text_code` borrows
// the reader's bytes and lasts no longer than they do.
bool read_declaration(ByteReader& r, Declaration& d) {
  d.scope = r.u8();
  d.attribute = r.u8();
  d.file = r.u16();
  d.id = r.u16();
  d.type = r.u8();
  d.dimension_count = r.u8();
  // This has to come before the loop below, because dimension_count decides how far it writes into
  // the nine-element array.
  if (r.failed() || d.dimension_count > 9 || d.type < 1 || d.type > 3) return false;
  // Clears the sizes of the previous entry; otherwise one with fewer dimensions would inherit its
  // tail.
  d.dimensions = {};
  for (int i = 0; i < d.dimension_count; ++i) d.dimensions[size_t(i)] = r.i32();
  if (d.type == 1)
    d.integer = r.i64();
  else if (d.type == 2)
    d.real = r.f64();
  else
    d.text_code = r.bytes(r.u16());
  return !r.failed();
}
}  // namespace

std::string script_file_name(int32_t number) {
  char name[32];
  // Pads to at least five digits: number 7 gives ktt00007.kbn in the ktbin directory.
  std::snprintf(name, sizeof name, "ktbin\\ktt%05d.kbn", int(number));
  return name;
}

// XOR with a repeating four-byte key, so a second pass would scramble the bytes again. The key
// position counts from the start of the section (byte 5 uses key[1]), which is why sections must
// be passed separately and not as one joined range.
void unscramble_section(std::span<uint8_t> section, const std::array<uint8_t, 4>& key) {
  for (size_t k = 0; k < section.size(); ++k) section[k] ^= key[k & 3];
}

// Accepts an expression made of exactly one push_text token and decodes it without an evaluator.
// For example 4D 04 00 22 61 62 22 has payload length 4 and delimiter 0x22, and gives "ab". `out`
// is left untouched when the form is wrong.
bool read_constant_text(std::span<const uint8_t> code, std::string& out) {
  if (code.size() < 3 || code[0] != 'M') return false;
  const size_t n = load_le16(code.data() + 1);
  // Equality rejects expressions with further tokens after the text, and n of at least 1
  // guarantees a delimiter byte to read.
  if (3 + n != code.size() || n < 1) return false;
  const uint8_t* p = code.data() + 3;
  const uint8_t* end = p + n;
  const uint8_t delimiter = *p++;
  out.clear();
  while (p < end && *p != delimiter) {
    // A trail byte can have the value of a backslash or of the delimiter, so the pair is copied
    // whole before either is tested.
    if (is_sjis_lead(*p) && p + 1 < end) {
      out.push_back(char(*p++));
      out.push_back(char(*p++));
      continue;
    }
    // A backslash that is the last payload byte does not enter here and is copied as an ordinary
    // character.
    if (*p == '\\' && p + 1 < end) {
      ++p;
      if (*p == '\\' || *p == 'n' || *p == 't') {
        out.push_back(*p == 'n' ? '\n' : *p == 't' ? '\t' : '\\');
        ++p;
      }
      continue;  // any other escaped character is read normally (a delimiter still ends)
    }
    out.push_back(char(*p++));
  }
  if (out.size() > kTextLimit) out.resize(kTextLimit);
  return true;
}

// --- ScriptFile ---------------------------------------------------------------------------------

void ScriptFile::set_argument_length(uint32_t instruction, uint32_t position, uint32_t length) {
  // Patches the record inside the image, so later readings of the argument see the new value.
  // first_argument holds an offset from the start of the image, and neither index is checked here.
  store_le32(image.data() + first_argument[instruction] + position * kArgumentRecordSize + 4,
             length);
}

void ScriptFile::set_argument_type_word(uint32_t instruction, uint32_t position, uint16_t word) {
  // The field is 16 bits wide, which limits the label numbers that can be stored in it.
  store_le16(image.data() + first_argument[instruction] + position * kArgumentRecordSize + 2, word);
}

std::span<const uint8_t> ScriptFile::expression(const ArgumentRecord& a) const {
  // Subtracting instead of adding offset and length avoids wraparound. With a section of 100
  // bytes, offset 90 and length 20, the test is 20 > 10 and the result is empty.
  if (a.offset > expression_size || a.length > expression_size - a.offset) return {};
  return {image.data() + expression_offset + a.offset, a.length};
}

// --- ScriptData ---------------------------------------------------------------------------------

ScriptData::ScriptData(ErrorReporter& errors, FileLayer& files)
    : variables(errors), errors_(errors), files_(files) {
  commands.bind_command_handlers();
}

int ScriptData::load_all() {
  // The chain stops at the first failure and leaves what earlier stages installed. The -1 creates
  // the variables that belong to no single script file; the others wait for install_script_file.
  if (load_command_table() != 0 || load_script_header() != 0 || load_script_list() != 0 ||
      load_variable_declarations() != 0 || create_variables(-1) != 0 || load_labels() != 0)
    return -1;
  return 0;
}

int ScriptData::load_command_table() {
  auto image = files_.load(kCommandFile, true);
  return image ? load_command_table(*image) : -1;
}

int ScriptData::load_command_table(std::span<const uint8_t> image) {
  if (!parse_command_table(image, commands)) {
    errors_.report_error(kErrorCompiledFileDamaged, true, {kCommandFile});
    return -1;
  }
  commands.bind_command_handlers();
  // Runs after the standard binding, so handlers it sets take precedence. Script files copy their
  // handlers when installed, so a later change to the table does not reach those already loaded.
  if (handler_binder_) handler_binder_(commands);
  return 0;
}

int ScriptData::load_script_header() {
  auto image = files_.load(kHeaderFile, true);
  return image ? load_script_header(*image) : -1;
}

int ScriptData::load_script_header(std::span<const uint8_t> image) {
  ByteReader r(image, 4);
  const int32_t version = r.i32();
  const int32_t highest = r.i32();
  const int32_t published = r.i32();
  if (r.failed()) {
    errors_.report_error(kErrorCompiledFileDamaged, true, {kHeaderFile});
    return -1;
  }
  if (version != kScriptFormatVersion) {
    errors_.report_error(105000, true);
    return -1;
  }
  // Minus 1 is valid and means no variables: highest + 1 then asks for zero slots. The upper bound
  // gives at most 65536.
  if (highest < -1 || highest > kMaxVariableId) {
    errors_.report_error(kErrorCompiledFileDamaged, true, {kHeaderFile});
    return -1;
  }
  highest_variable_id = highest;
  published_value = published;
  variables.create_slots(highest + 1);
  return 0;
}

int ScriptData::load_script_list() {
  auto image = files_.load(kListFile, true);
  return image ? load_script_list(*image) : -1;
}

int ScriptData::load_script_list(std::span<const uint8_t> image) {
  ByteReader r(image, 8);
  const int32_t count = r.i32();
  // Every record takes at least 28 bytes, so a count the file cannot hold is damage, not a
  // reason to allocate.
  if (r.failed() || count < 0 || size_t(count) > r.remaining() / 28) {
    errors_.report_error(kErrorCompiledFileDamaged, true, {kListFile});
    return -1;
  }
  // Built in locals and moved into the members at the end, so a damaged list leaves the previous
  // tables intact.
  std::vector<std::string> names(static_cast<size_t>(count));
  std::vector<int32_t> values;
  values.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t number = r.i32();
    const int32_t length = r.i32();
    // A negative length becomes a request larger than the image can hold, so it ends in the
    // failure check below.
    auto name = r.bytes(length < 0 ? SIZE_MAX : size_t(length));
    r.skip(16);
    const int32_t value = r.i32();
    if (r.failed()) {
      errors_.report_error(kErrorCompiledFileDamaged, true, {kListFile});
      return -1;
    }
    // A number equal to the count would index one past the table as surely as a larger one.
    if (number < 0 || number >= count) {
      errors_.report_error(kErrorScriptListDamaged, true);
      return -1;
    }
    // Names are placed by script number, whereas values keep the order of the records. A repeated
    // number overwrites the earlier name and leaves some other name empty.
    names[size_t(number)].assign(reinterpret_cast<const char*>(name.data()), name.size());
    values.push_back(value);
  }
  script_names = std::move(names);
  script_values = std::move(values);
  // Drops the script files loaded under an earlier list, including the records of failed loads, so
  // they are read afresh when next requested.
  files_by_number_.clear();
  files_by_number_.resize(size_t(count));
  return 0;
}

int ScriptData::load_variable_declarations() {
  auto image = files_.load(kDeclarationFile, true);
  // Copied because the declarations are kept beyond this call and hand out views of their text
  // expressions.
  return image ? load_variable_declarations(std::vector<uint8_t>(image->begin(), image->end()))
               : -1;
}

int ScriptData::load_variable_declarations(std::vector<uint8_t> image) {
  // The whole image is walked once here, so that the later passes per script file can trust it.
  ByteReader r(image, 8);
  const uint16_t count = r.u16();
  bool ok = !r.failed();
  Declaration d;
  for (uint32_t i = 0; ok && i < count; ++i) ok = read_declaration(r, d);
  if (!ok) {
    errors_.report_error(kErrorDeclarationsDamaged, true, {kDeclarationFile});
    return -1;
  }
  declarations_ = std::move(image);
  return 0;
}

// Without an attached evaluator just constant texts can be read; anything computed counts as a
// failure.
bool ScriptData::evaluate_text(std::span<const uint8_t> code, int type, std::string& out) {
  if (expressions_) return expressions_->evaluate_text(code, type, out) == 0;
  return read_constant_text(code, out);
}

int ScriptData::create_variables(int32_t file) {
  // A negative file selects scopes 1 and 3 whatever file they name; otherwise the scope 2 entries
  // of that one file are taken.
  return create_declared([file](uint8_t scope, uint16_t in_file, uint8_t, uint8_t) {
    return file < 0 ? (scope == 1 || scope == 3) : (scope == 2 && in_file == file);
  });
}

int ScriptData::reset_global_variables(
    const std::function<bool(VariableType type, uint8_t attribute)>& selected) {
  // Resetting repeats the creation from the declarations, so the declared dimensions and initial
  // value both come back. Scopes 2 and 3 are left alone.
  return create_declared([&](uint8_t scope, uint16_t, uint8_t type, uint8_t attribute) {
    return scope == 1 && selected(VariableType(type), attribute);
  });
}

int ScriptData::create_declared(const DeclarationFilter& taken) {
  // Ten bytes are the 8 skipped ones plus the 16-bit count. Having no declarations counts as
  // success.
  if (declarations_.size() < 10) return 0;  // no declarations loaded
  ByteReader r(declarations_, 8);
  const uint16_t count = r.u16();
  Declaration d;
  for (uint32_t i = 0; i < count; ++i) {
    if (!read_declaration(r, d)) return -1;  // checked when loaded; kept as a guard
    if (!taken(d.scope, d.file, d.type, d.attribute)) continue;
    // Fails when a declared id has no slot; variables handled before it in this walk keep their
    // new values.
    VariableSlot* slot = variables.slot(d.id);
    if (!slot) {
      errors_.report_error(900070, true);
      return -1;
    }
    slot->attribute = d.attribute;
    slot->type = VariableType(d.type);
    slot->dimension_count = d.dimension_count;
    slot->dimensions = d.dimensions;
    int result = -1;
    if (d.type == 1) {
      result = variables.set_integer_variable(d.id, d.integer);
    } else if (d.type == 2) {
      result = variables.set_real_variable(d.id, d.real);
    } else {
      std::string text;
      // Type 3 evaluates to text with integer arithmetic. An initial value that cannot be
      // evaluated becomes the empty text and does not stop the loading.
      if (!evaluate_text(d.text_code, 3, text)) text.clear();
      if (text.size() > kTextLimit) text.resize(kTextLimit);
      result = variables.set_text_variable(d.id, text);
    }
    if (result != 0) return -1;
  }
  return 0;
}

int ScriptData::load_labels() {
  auto image = files_.load(kLabelFile, true);
  return image ? load_labels(*image) : -1;
}

int ScriptData::load_labels(std::span<const uint8_t> image) {
  auto damaged = [&] {
    errors_.report_error(kErrorLabelTableDamaged, true, {kLabelFile});
    return -1;
  };
  ByteReader r(image, 8);
  const int32_t count = r.i32();
  std::array<int32_t, 256> buckets{};
  for (auto& b : buckets) b = r.i32();
  // 13 bytes is a label with an empty name: 1 + 4 + 4 + 2 + 1 + 1. With 129 bytes remaining at
  // most 9 labels are accepted.
  if (r.failed() || count < 0 || size_t(count) > r.remaining() / 13) return damaged();
  // The first bucket starts at the first label, whatever the file holds there.
  buckets[0] = 0;
  for (int32_t b : buckets)
    if (b < 0 || b > count) return damaged();
  std::vector<Label> table(static_cast<size_t>(count));
  for (auto& l : table) {
    const uint8_t length = r.u8();
    auto name = r.bytes(length);
    l.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
    l.hash = r.u32();
    l.instruction = r.i32();
    l.file = r.u16();
    l.block_depth = r.u8();
    l.loop_depth = r.u8();
    // Needs the script list to be loaded already. The upper bound of the instruction is checked at
    // installation, when the file's instruction count is known.
    if (r.failed() || l.file >= script_names.size() || l.instruction < 0) return damaged();
  }
  labels = std::move(table);
  label_buckets = buckets;
  return 0;
}

int32_t ScriptData::find_label(std::string_view name) const {
  // The top byte of the hash picks the starting index, so 0x2A000001 starts at label_buckets[42].
  // The scan runs to the end of the table, not to the next bucket; a bucket equal to the label
  // count finds nothing. The name comparison settles equal hashes, and the first match wins.
  const uint32_t h = murmur_hash2(name);
  for (size_t i = size_t(label_buckets[h >> 24]); i < labels.size(); ++i)
    if (labels[i].hash == h && labels[i].name == name) return int32_t(i);
  return -1;
}

int ScriptData::load_script_file(int32_t number) {
  if (number < 0 || size_t(number) >= files_by_number_.size()) {
    // No record can exist for a number outside the list: the file is simply not there.
    errors_.report_error_at(104060, true, {script_file_name(number)});
    return 0;
  }
  // A record whose load failed is not read again, and it is not reported as loaded either: it
  // has no instructions to run.
  if (const auto& f = files_by_number_[size_t(number)]) return f->loaded ? 1 : 0;
  auto image = files_.load(script_file_name(number), true);
  if (!image) {
    // The record exists from now on, so the failed load is not retried.
    files_by_number_[size_t(number)] = std::make_unique<ScriptFile>();
    files_by_number_[size_t(number)]->number = number;
    return 0;
  }
  // Installation decodes the image in place and keeps it, hence the copy.
  return install_script_file(number, std::vector<uint8_t>(image->begin(), image->end()));
}

// Takes a still scrambled image and returns 1 once the file is ready to run, 0 otherwise. The
// checks run from the section sizes inwards to single arguments, as each one relies on the bounds
// proved before it.
int ScriptData::install_script_file(int32_t number, std::vector<uint8_t> image) {
  if (number < 0 || size_t(number) >= files_by_number_.size()) return 0;
  if (const auto& existing = files_by_number_[size_t(number)]) return existing->loaded ? 1 : 0;
  auto owned = std::make_unique<ScriptFile>();
  ScriptFile& f = *owned;
  f.number = number;
  // Registered before any check, so a damaged file leaves an unloaded record behind and is not
  // parsed again. The reference `f` stays valid because moving the pointer does not move the
  // object.
  files_by_number_[size_t(number)] = std::move(owned);
  const std::string name = script_file_name(number);

  ByteReader r(image, 8);
  const uint32_t count = r.u32();
  // Sizes of the instruction, argument, expression and line sections, which follow the 32-byte
  // header in that order.
  const uint32_t s1 = r.u32(), s2 = r.u32(), s3 = r.u32(), s4 = r.u32();
  // Summed in 64 bits, since four 32-bit sizes could wrap and pass the comparison with the image
  // size.
  const uint64_t total = 32ull + s1 + s2 + s3 + s4;
  // Instructions and line entries take four bytes each, so a count of 3 requires s1 and s4 to be
  // 12. The limit on the count keeps that product within 32 bits. Bytes after the last section are
  // tolerated.
  if (r.failed() || count > 0x3FFFFFFF || s1 != uint64_t(count) * 4 || s4 != s1 ||
      s2 % kArgumentRecordSize != 0 || total > image.size()) {
    errors_.report_error_at(kErrorScriptFileDamaged, true, {name});
    return 0;
  }
  f.instruction_count = count;
  f.instruction_offset = 32;
  f.argument_offset = 32 + size_t(s1);
  f.argument_size = s2;
  f.expression_offset = f.argument_offset + s2;
  f.expression_size = s3;
  f.line_offset = f.expression_offset + s3;
  // The sections are decoded before the image moves into the record and before anything in them is
  // read.
  unscramble_section({image.data() + f.instruction_offset, s1}, key_);
  unscramble_section({image.data() + f.argument_offset, s2}, key_);
  unscramble_section({image.data() + f.expression_offset, s3}, key_);
  unscramble_section({image.data() + f.line_offset, s4}, key_);
  f.image = std::move(image);

  try {
    // Default entries stay in place if a later check fails; the real ones are assigned after the
    // instructions and labels have passed.
    f.entry_handlers.assign(count, &default_command_handler);
    f.command_handlers.resize(count);
    f.command_ids.resize(count);
    f.argument_counts.resize(count);
    f.command_words.resize(count);
    f.first_argument.resize(count);
  } catch (const std::bad_alloc&) {
    errors_.report_error_at(100010, true);
    return 0;
  }
  // Argument records are packed in instruction order with no stored positions, so starts are a
  // running sum. Argument counts 2, 0 and 3 give starts at records 0, 2 and 2.
  size_t next_argument = f.argument_offset;
  const size_t argument_end = f.argument_offset + f.argument_size;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = f.image.data() + f.instruction_offset + size_t(i) * 4;
    const uint8_t id = p[0];
    const CommandDefinition* def = commands.definition(id);
    if (!def || id >= kCommandSlots) {
      errors_.report_error_at(kErrorCommandIdTooLarge, true, {name, int64_t(i), int64_t(id)});
      return 0;
    }
    f.command_ids[i] = id;
    f.argument_counts[i] = p[1];
    f.command_words[i] = load_le16(p + 2);
    f.command_handlers[i] = commands.handlers[id];
    f.first_argument[i] = uint32_t(next_argument);
    next_argument += size_t(p[1]) * kArgumentRecordSize;
    // Must precede the loop below, which reads the records just counted.
    if (next_argument > argument_end) {
      errors_.report_error_at(kErrorScriptFileDamaged, true, {name});
      return 0;
    }
    // A parameter number indexes the command's parameter definitions, so one beyond them condemns
    // the file.
    for (uint32_t a = 0; a < p[1]; ++a)
      if (f.argument(i, a).parameter >= def->parameters.size()) {
        errors_.report_error_at(kErrorScriptFileDamaged, true, {name});
        return 0;
      }
  }
  // A label may equal the instruction count, which places it just behind the last instruction.
  for (const Label& l : labels)
    if (l.file == uint32_t(number) && uint32_t(l.instruction) > count) {
      errors_.report_error_at(kErrorLabelTableDamaged, true, {name});
      return 0;
    }
  // With an entry handler set, instructions are entered through it, while command_handlers still
  // holds the command's own handler.
  if (entry_handler_)
    f.entry_handlers.assign(count, entry_handler_);
  else
    f.entry_handlers = f.command_handlers;

  // Label names are constant texts in nearly every script: resolve them once, with the variable
  // operators switched off so that a name built from variables is left for run time.
  if (expressions_) expressions_->set_load_time_mode(true);
  for (uint32_t i = 0; resolve_labels_ && i < count; ++i) {
    if (f.argument_counts[i] == 0) continue;
    if (f.command_ids[i] == kJumpCommand) {
      // This is a copy of the record. A resolved jump has its length field replaced by
      // kResolvedJumpFlag plus the label number, so label 5 is stored as the flag + 5.
      ArgumentRecord a = f.argument(i, 0);
      std::string text;
      // A length at or above the flag is already resolved and has no expression to evaluate. The
      // low byte of the type word is the expression type.
      if (a.length < kResolvedJumpFlag && evaluate_text(f.expression(a), a.type_word & 0xFF, text))
        if (int32_t label = find_label(text); label >= 0)
          f.set_argument_length(i, 0, kResolvedJumpFlag + uint32_t(label));
      // Read again because the record may just have been patched. The range check also covers
      // jumps that were resolved in the file itself.
      const uint32_t length = f.argument(i, 0).length;
      if (length >= kResolvedJumpFlag && (length & 0x0FFFFFFF) >= labels.size()) {
        // The evaluator is shared, so load-time mode has to be switched off on this early exit
        // too.
        if (expressions_) expressions_->set_load_time_mode(false);
        errors_.report_error_at(kErrorLabelTableDamaged, true, {name});
        return 0;
      }
    } else if (f.command_ids[i] == kCallCommand) {
      for (uint32_t p = 0; p < f.argument_counts[i]; ++p) {
        ArgumentRecord a = f.argument(i, p);
        if (a.parameter != 0) continue;
        // For a call the type word carries the label number, so the compiled value is cleared
        // first and a name that cannot be resolved leaves 0. The expression type is therefore
        // given as the constant 3 below.
        f.set_argument_type_word(i, p, 0);
        std::string text;
        if (evaluate_text(f.expression(a), 3, text))
          if (int32_t label = find_label(text); label >= 0 && label <= 0xFFFF)
            f.set_argument_type_word(i, p, uint16_t(label));
      }
    }
  }
  // Has to happen before create_variables, whose text initial values are evaluated with the
  // variable operators working normally.
  if (expressions_) expressions_->set_load_time_mode(false);
  f.loaded = true;
  if (create_variables(number) != 0) return 0;
  return 1;
}

}  // namespace kestro

/*
 * Serialises a compiled program into its binary files. Each writer builds one complete file image
 * in memory by appending fields in a fixed order, and write_program stores the images one after
 * another. Field order and width are the format itself, so a change here must be matched by
 * whatever reads the files. Only the per-script files are scrambled with the key; the tables are
 * written plain.
 */
#include "tools/sdk/script_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/hash.h"
#include "base/sjis.h"
#include "tools/sdk/command_definitions.h"
#include "vm/script_data.h"

namespace kestro::sdk {

// Names carry no length and end in a zero byte, while the parameter count is a single byte ahead
// of the parameters. The error texts and key slots follow without a count of their own.
Bytes write_command_table(const CommandTable& table) {
  Bytes b;
  put_bytes(b, "KTC0");
  put_u32(b, 1);
  put_u32(b, uint32_t(table.definitions.size()));
  put_u32(b, 0);
  for (const auto& d : table.definitions) {
    put_bytes(b, d.name);
    put_u8(b, 0);
    put_u8(b, uint8_t(d.parameters.size()));
    for (const auto& p : d.parameters) {
      put_bytes(b, p.name);
      put_u8(b, 0);
      put_u8(b, uint8_t(p.kind));
      put_u8(b, p.range_class);
    }
  }
  for (const auto& t : table.file_error_texts) {
    put_bytes(b, t);
    put_u8(b, 0);
  }
  b.insert(b.end(), table.key_slots.begin(), table.key_slots.end());
  return b;
}

Bytes write_script_header(int32_t highest_variable_id, int32_t published) {
  Bytes b;
  put_bytes(b, "KTT0");
  put_u32(b, uint32_t(kScriptFormatVersion));
  put_u32(b, uint32_t(highest_variable_id));
  put_u32(b, uint32_t(published));
  return b;
}

// A script's position in `names` is its number. `values` may be shorter than `names`, and the
// missing entries are written as 0; write_program passes none at all.
Bytes write_script_list(const std::vector<std::string>& names, const std::vector<int32_t>& values) {
  Bytes b;
  put_bytes(b, "KTTLIST0");
  put_u32(b, uint32_t(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    put_u32(b, uint32_t(i));
    put_u32(b, uint32_t(names[i].size()));
    put_bytes(b, names[i]);
    b.insert(b.end(), 16, 0);
    put_u32(b, uint32_t(i < values.size() ? values[i] : 0));
  }
  return b;
}

// Records vary in length: an 8-byte head, 4 bytes per dimension, then the initial value. An
// integer with dimensions 3 and 4 takes 8 + 8 + 8 = 24 bytes.
Bytes write_declarations(const std::vector<CompiledDeclaration>& declarations) {
  Bytes b;
  put_bytes(b, "KTV00000");
  put_u16(b, uint16_t(declarations.size()));
  for (const auto& d : declarations) {
    put_u8(b, d.scope);
    put_u8(b, d.attribute);
    put_u16(b, d.file);
    put_u16(b, d.id);
    put_u8(b, d.type);
    put_u8(b, uint8_t(d.dimensions.size()));
    for (int32_t n : d.dimensions) put_u32(b, uint32_t(n));
    if (d.type == 1) {
      put_u64(b, uint64_t(d.integer));
    } else if (d.type == 2) {
      uint64_t bits;
      // Copies the bit pattern of the double; a cast would convert the number and lose its
      // fraction.
      std::memcpy(&bits, &d.real, 8);
      put_u64(b, bits);
    } else {
      // Every type other than 1 and 2 lands here and is stored as a 16-bit length followed by
      // expression bytes.
      put_u16(b, uint16_t(d.text_code.size()));
      b.insert(b.end(), d.text_code.begin(), d.text_code.end());
    }
  }
  return b;
}

Bytes write_labels(const std::vector<CompiledLabel>& labels) {
  struct Entry {
    const CompiledLabel* label;
    uint32_t hash;
  };
  std::vector<Entry> sorted;
  // Entries point into `labels` and copy no names, so the vector must stay unchanged until the
  // function returns.
  for (const auto& l : labels) sorted.push_back({&l, murmur_hash2(l.name)});
  // Stable within a bucket by hash and name, so that the indexes never depend on file order.
  std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
    // Ordering by the whole hash also orders by its top byte, which the bucket table below depends
    // on.
    if (a.hash != b.hash) return a.hash < b.hash;
    return a.label->name < b.label->name;
  });
  Bytes b;
  put_bytes(b, "KTL00000");
  put_u32(b, uint32_t(sorted.size()));
  size_t next = 0;
  for (uint32_t top = 0; top < 256; ++top) {
    while (next < sorted.size() && (sorted[next].hash >> 24) < top) ++next;
    // Stores the index of the first label whose top hash byte is at least `top`. With top bytes 0,
    // 2 and 2 the starts are 0, 1, 1, then 3 for the rest; an empty bucket shares its start with
    // the next one.
    put_u32(b, uint32_t(next));
  }
  for (const auto& e : sorted) {
    put_u8(b, uint8_t(e.label->name.size()));
    put_bytes(b, e.label->name);
    put_u32(b, e.hash);
    put_u32(b, uint32_t(e.label->instruction));
    put_u16(b, e.label->file);
    put_u8(b, e.label->block_depth);
    put_u8(b, e.label->loop_depth);
  }
  return b;
}

// Arguments of all instructions run together in one section, and an instruction stores only how
// many it has, so its first argument is found by adding up the counts before it. Two instructions
// with 2 and 1 arguments give 8 instruction bytes, 36 argument bytes and 8 line bytes.
Bytes write_script_file(const CompiledFile& file, const std::array<uint8_t, 4>& key) {
  Bytes instructions, arguments, lines;
  for (const auto& in : file.instructions) {
    put_u8(instructions, in.command);
    put_u8(instructions, uint8_t(in.arguments.size()));
    put_u16(instructions, in.word);
    put_u32(lines, uint32_t(in.line));
    for (const auto& a : in.arguments) {
      put_u8(arguments, a.parameter);
      // The operator byte travels in both spare places of the record: byte 1 and the high byte
      // of the type word.
      put_u8(arguments, a.operator_byte);
      put_u16(arguments, a.type_word);
      put_u32(arguments, a.length);
      put_u32(arguments, a.offset);
    }
  }
  // Scrambling works in place, so the caller's expression bytes are copied first.
  Bytes expressions = file.expressions;
  for (Bytes* s : {&instructions, &arguments, &expressions, &lines})
    unscramble_section(*s, key);  // XOR: scrambling and unscrambling are the same step
  Bytes b;
  put_bytes(b, "KTT00000");
  // The counts and sizes stay unscrambled, and the sizes follow the same order as the sections
  // after them.
  put_u32(b, uint32_t(file.instructions.size()));
  put_u32(b, uint32_t(instructions.size()));
  put_u32(b, uint32_t(arguments.size()));
  put_u32(b, uint32_t(expressions.size()));
  put_u32(b, uint32_t(lines.size()));
  put_u32(b, 0);
  for (Bytes* s : {&instructions, &arguments, &expressions, &lines})
    b.insert(b.end(), s->begin(), s->end());
  return b;
}

// The title is converted first because the checksum covers its bytes: a title outside ASCII would
// give another key in UTF-8. A CRC of 0x12345678 becomes 12 34 56 78.
std::array<uint8_t, 4> script_key_for_title(const std::string& title_utf8) {
  const uint32_t crc = crc32_ieee(utf8_to_sjis(title_utf8));
  return {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
}

bool write_program(const std::string& dir, const CompiledProgram& program,
                   const std::array<uint8_t, 4>& key, std::string* error) {
  std::vector<std::string> names;
  for (const auto& f : program.files) names.push_back(f.name);
  // The chain stops at the first failed write, and files already written stay in the folder.
  if (!write_file(dir + "/ktc.kbn", write_command_table(command_table_for_ktc()), error) ||
      !write_file(dir + "/ktt.kbn", write_script_header(program.highest_variable_id, 0), error) ||
      !write_file(dir + "/ktt_list.kbn", write_script_list(names, {}), error) ||
      !write_file(dir + "/ktv.kbn", write_declarations(program.declarations), error) ||
      !write_file(dir + "/ktl.kbn", write_labels(program.labels), error))
    return false;
  for (size_t i = 0; i < program.files.size(); ++i) {
    char name[32];
    // The number equals the script's index in the list file, so script 0 goes to ktt00000.kbn.
    std::snprintf(name, sizeof name, "/ktt%05zu.kbn", i);
    if (!write_file(dir + name, write_script_file(program.files[i], key), error)) return false;
  }
  return true;
}

}  // namespace kestro::sdk

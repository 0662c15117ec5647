// Damaged ktbin folders: the disassembler either refuses them with a message naming the file, or
// writes a listing that assembles to the same instructions, labels and declarations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "base/bytes.h"
#include "tests/support/listing_sample.h"
#include "tests/support/script_fixture.h"
#include "tools/sdk/command_definitions.h"
#include "tools/sdk/disassembler.h"
#include "tools/sdk/listing_text.h"
#include "tools/sdk/project.h"

namespace kestro::sdk {
namespace {

using Folder = std::map<std::string, Bytes>;  // ktbin file name -> contents

Folder read_ktbin(const std::string& game_dir) {
  Folder files;
  for (const auto& e : std::filesystem::directory_iterator(game_dir + "/ktbin")) {
    std::string text;
    read_file(e.path().string(), &text);
    files[e.path().filename().string()] = Bytes(text.begin(), text.end());
  }
  return files;
}

void write_ktbin(const test::TempDir& dir, const Folder& files) {
  std::filesystem::remove_all(dir.file("ktbin"));
  for (const auto& [name, bytes] : files) dir.write("ktbin/" + name, bytes);
}

std::string hex(std::span<const uint8_t> b) {
  std::string s;
  for (uint8_t c : b) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    s += two;
  }
  return s;
}

// The declarations of ktv.kbn as sorted lines; the assembler keeps them in source order, which
// the listing may change without changing what the runtime creates.
std::vector<std::string> declaration_lines(const Bytes& image) {
  std::vector<std::string> out;
  ByteReader r(image, 8);
  const uint16_t count = r.u16();
  for (int i = 0; i < count && !r.failed(); ++i) {
    const uint8_t scope = r.u8(), attribute = r.u8();
    const uint16_t file = r.u16(), id = r.u16();
    const uint8_t type = r.u8(), dims = r.u8();
    std::string s = std::to_string(scope) + " attribute " + std::to_string(attribute) + " file " +
                    std::to_string(file) + " $" + std::to_string(id);
    s += " type " + std::to_string(type) + " [";
    for (int k = 0; k < dims; ++k) s += std::to_string(r.i32()) + ",";
    s += "] = ";
    if (type == 3)
      s += hex(r.bytes(r.u16()));
    else
      s += std::to_string(r.u64());
    out.push_back(s);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What the runtime loads from a ktbin folder, as lines to compare: every instruction with its
// arguments (an instruction index for block and loop targets, the expression bytes otherwise),
// the labels and the declarations. Line numbers are left out: a listing renumbers them.
std::vector<std::string> runtime_view(const std::string& game_dir, const std::string& title) {
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors(stop);
  FileLayer files(errors);
  files.set_game_dir(game_dir + "/");
  ScriptData data(errors, files);
  data.set_script_key(script_key_for_title(title));
  data.set_resolve_labels(false);
  std::vector<std::string> out;
  if (data.load_command_table() != 0 || data.load_script_header() != 0 ||
      data.load_script_list() != 0 || data.load_labels() != 0)
    return {"unreadable"};
  const auto& defs = command_definitions();
  for (int32_t n = 0; n < int32_t(data.script_names.size()); ++n) {
    if (data.load_script_file(n) != 1) {
      out.push_back("file " + std::to_string(n) + " unreadable");
      continue;
    }
    const ScriptFile& f = *data.script_file(n);
    for (uint32_t i = 0; i < f.instruction_count; ++i) {
      const uint8_t id = f.command_ids[i];
      std::string s = std::to_string(n) + ":" + std::to_string(i) + " command " +
                      std::to_string(id) + " word " + std::to_string(f.command_words[i]);
      for (uint32_t k = 0; k < f.argument_counts[i]; ++k) {
        const ArgumentRecord a = f.argument(i, k);
        const bool index = id < defs.size() && defs[id].parameters_known &&
                           a.parameter < defs[id].parameters.size() &&
                           defs[id].parameters[a.parameter].index;
        s += " p" + std::to_string(a.parameter) +
             (index ? "@" + std::to_string(a.length)
                    : ":" + std::to_string(a.type_word) + "=" + hex(f.expression(a)));
      }
      out.push_back(s);
    }
  }
  std::vector<std::string> labels;
  for (const Label& l : data.labels)
    labels.push_back("*" + l.name + " file " + std::to_string(l.file) + " at " +
                     std::to_string(l.instruction) + " blocks " + std::to_string(l.block_depth) +
                     " loops " + std::to_string(l.loop_depth) + " hash " + std::to_string(l.hash) +
                     (data.find_label(l.name) >= 0 ? " found" : " hidden"));
  std::sort(labels.begin(), labels.end());
  out.insert(out.end(), labels.begin(), labels.end());
  std::string ktv;
  read_file(game_dir + "/ktbin/ktv.kbn", &ktv);
  for (auto& d : declaration_lines(Bytes(ktv.begin(), ktv.end()))) out.push_back(std::move(d));
  return out;
}

// Assembles a listing as `kestro-sdk asm` does and writes the result into `dir`. Returns the
// assembler's errors.
std::vector<std::string> assemble_listing(const Listing& listing, const std::string& title,
                                          const test::TempDir& dir) {
  std::vector<std::string> errors;
  Project project;
  parse_project(listing.project_ini, "project.ini", project, errors);
  std::vector<std::pair<int, std::string>> catalogue;
  parse_catalogue(listing.errors_txt, "errors.txt", catalogue, errors);
  std::map<std::string, std::string> sources;
  std::vector<std::string> scripts = project.scripts;
  for (const auto& [name, text] : listing.scripts) {
    sources[name] = text;
    if (project.scripts.empty() && name.ends_with(".kts")) scripts.push_back(name);
  }
  std::sort(scripts.begin(), scripts.end());
  if (!project.scripts.empty()) scripts = project.scripts;
  CompiledProgram program = test::assemble(sources, scripts, &errors);
  if (project.title_utf8 != title) errors.push_back("the listing's title is " + project.title_utf8);
  if (errors.empty()) {
    std::string error;
    std::filesystem::remove_all(dir.file("ktbin"));
    std::filesystem::create_directories(dir.file("ktbin"));
    if (!write_program(dir.file("ktbin"), program, script_key_for_title(title), &error))
      errors.push_back(error);
  }
  return errors;
}

// Disassembles the folder in `game` and checks the outcome. Returns a description of the fault,
// or "" when the folder was refused with a message naming a file or listed faithfully.
std::string check_folder(const test::TempDir& game, const std::string& title,
                         const test::TempDir& scratch) {
  Listing listing;
  std::string error;
  if (!disassemble(game.path(), title, listing, error)) {
    if (error.find(".kbn") == std::string::npos) return "refused without naming a file: " + error;
    return "";
  }
  auto errors = assemble_listing(listing, title, scratch);
  if (!errors.empty()) {
    std::string where;
    for (const auto& [name, text] : listing.scripts)
      if (errors[0].rfind(name + ":", 0) == 0) {
        // Quote the refused line of the listing.
        size_t line = std::stoul(errors[0].substr(name.size() + 1)), start = 0;
        for (size_t k = 1; k < line && start != std::string::npos; ++k)
          start = text.find('\n', start) + 1;
        where = " in: " + text.substr(start, text.find('\n', start) - start);
      }
    if (errors[0].rfind("project.ini", 0) == 0 || errors[0].rfind("errors.txt", 0) == 0)
      where = "\n" + listing.project_ini;
    return "the listing does not assemble: " + errors[0] + where;
  }
  const auto want = runtime_view(game.path(), title);
  const auto got = runtime_view(scratch.path(), title);
  if (want != got) {
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i)
      if (i >= want.size() || i >= got.size() || want[i] != got[i])
        return "the listing assembles to something else:\n  was   " +
               (i < want.size() ? want[i] : "(nothing)") + "\n  comes " +
               (i < got.size() ? got[i] : "(nothing)");
  }
  return "";
}

// Flips bits at every byte of every file (a different mask at each position; the command table,
// which the listing does not carry, only at every `table_stride`-th byte) and cuts every file
// short at a few lengths. Returns the faults found, one line each.
std::vector<std::string> mutate_and_check(const Folder& good, const std::string& title,
                                          size_t table_stride) {
  static const uint8_t masks[] = {0x01, 0x80, 0xFF, 0x10, 0x04, 0x40, 0x7F, 0x02};
  test::TempDir game, scratch;
  write_ktbin(game, good);
  std::vector<std::string> faults;
  auto run = [&](const std::string& file, const Bytes& bytes, const std::string& what) {
    game.write("ktbin/" + file, bytes);
    if (std::string fault = check_folder(game, title, scratch); !fault.empty())
      faults.push_back(file + " " + what + ": " + fault);
  };
  for (const auto& [file, bytes] : good) {
    const size_t stride = file == "ktc.kbn" ? table_stride : 1;
    for (size_t pos = 0, n = 0; pos < bytes.size(); pos += stride, ++n) {
      Bytes b = bytes;
      b[pos] ^= masks[n % std::size(masks)];
      run(file, b, "byte " + std::to_string(pos) + " ^ " + std::to_string(b[pos] ^ bytes[pos]));
    }
    for (size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 8)
      run(file, Bytes(bytes.begin(), bytes.begin() + cut), "cut to " + std::to_string(cut));
    game.write("ktbin/" + file, bytes);
  }
  return faults;
}

}  // namespace

// The small program assembled, changed by `damage` and written as a game folder.
struct DamagedGame {
  explicit DamagedGame(const std::function<void(CompiledProgram&)>& damage) {
    game.program = test::assemble(test::kListingSample, {"main.kts", "sub.kts"});
    damage(game.program);
    game.title = "T";
    game.write_all();
  }
  test::TestGame game;
};

CompiledArgument& argument(CompiledProgram& p, size_t file, size_t instruction, size_t k) {
  return p.files[file].instructions[instruction].arguments[k];
}
CompiledArgument& layer_argument(CompiledProgram& p, size_t k) {
  return std::find_if(p.files[0].instructions.begin(), p.files[0].instructions.end(),
                      [](const CompiledInstruction& in) { return in.command == 1; })
      ->arguments[k];
}
uint8_t parameter_of(const char* command, const char* name) {
  return uint8_t(find_parameter(*find_command(command), name));
}

TEST(DisassemblerDamage, DamagedFoldersAreRefusedOrListedFaithfully) {
  test::TestGame game;
  game.program = test::assemble(test::kListingSample, {"main.kts", "sub.kts"});
  game.title = "T";
  game.write_all();
  const Folder good = read_ktbin(game.dir.path());
  {
    test::TempDir scratch;
    EXPECT_EQ(check_folder(game.dir, "T", scratch), "");  // the undamaged folder round-trips
  }
  const auto faults = mutate_and_check(good, "T", 61);
  std::string all;
  for (size_t i = 0; i < faults.size() && i < 20; ++i) all += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first:\n" << all;
}

// Damage that a listing has no way to say: refused, with the file and what is wrong.
TEST(DisassemblerDamage, UnsayableDamageIsRefusedWithTheFileNamed) {
  struct Case {
    const char* what;
    std::function<void(CompiledProgram&)> damage;
    const char* message;
  };
  const Case cases[] = {
      {"a parameter twice", [](auto& p) { argument(p, 0, 0, 2).parameter = 1; },
       "ktbin/ktt00000.kbn, instruction 0: parameter 1 is given twice"},
      {"an operator past ^=", [](auto& p) { argument(p, 0, 0, 0).type_word |= 16 << 8; },
       "instruction 0: argument 0 has operator 16"},
      {"an expression outside its section", [](auto& p) { argument(p, 0, 0, 0).offset = 9999; },
       "instruction 0: argument 0 lies outside the expression section"},
      {"a literal that is not a text",
       [](auto& p) {
         for (auto& in : p.files[0].instructions)
           if (in.command == 108) in.arguments[0].type_word = 1;
       },
       "the literal text of text cannot be written back"},
      {"a label name with a blank", [](auto& p) { p.labels[1].name = "S B"; },
       "\"S B\": the name cannot stand on a label line"},
      {"a label defined twice", [](auto& p) { p.labels[2].name = p.labels[1].name; },
       "the name is defined twice"},
      {"an attribute past 4", [](auto& p) { p.declarations[0].attribute = 17; },
       "ktbin/ktv.kbn, declaration 0 ($1000): attribute 17 is not 1..4"},
      {"a variable declared twice", [](auto& p) { p.declarations[1].id = 1000; },
       "declaration 1 ($1000): the variable is declared twice"},
      {"a dimension of 0", [](auto& p) { p.declarations[1].dimensions[0] = 0; },
       "dimension 0 is not 1..4000000"},
      {"a file variable of an unlisted file", [](auto& p) { p.declarations[3].file = 7; },
       "it belongs to script file 7, which is not listed"},
  };
  for (const Case& c : cases) {
    DamagedGame d(c.damage);
    Listing listing;
    std::string error;
    EXPECT_FALSE(disassemble(d.game.dir.path(), "T", listing, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

// Damage that the language can still say, in a form the assembler would not choose by itself.
TEST(DisassemblerDamage, SayableDamageIsListedFaithfully) {
  const std::function<void(CompiledProgram&)> cases[] = {
      // A block target past the end of the file has no place for a mark.
      [](auto& p) { argument(p, 0, 0, 2).length = 500; },
      // A text where a number belongs, and a number where a text belongs, each with the type
      // word that matches its value: the layer instruction's path and opacity under other names.
      [](auto& p) { layer_argument(p, 0).parameter = parameter_of("layer", "x"); },
      [](auto& p) { layer_argument(p, 1).parameter = parameter_of("layer", "image"); },
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    DamagedGame d(cases[i]);
    test::TempDir scratch;
    EXPECT_EQ(check_folder(d.game.dir, "T", scratch), "") << "case " << i;
  }
}

// Script names from ktt_list.kbn become file names of the listing only when the assembler reads
// the same name back from project.ini and the same file from the folder.
TEST(DisassemblerDamage, ScriptNamesThatCannotBeFileNamesAreReplaced) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {{"main.kts", "dir/sub.kts", "\x93\xfa.kts"},
       {"main.kts", "dir/sub.kts", "\xE6\x97\xA5.kts"}},
      {{" a.kts", "a,b.kts", "a\nb", "", "x/../y.kts", "./y.kts", "a//b"},
       {"script00000.kts", "script00001.kts", "script00002.kts", "script00003.kts",
        "script00004.kts", "script00005.kts", "script00006.kts"}},
      // The listing's own files, a name taken twice, a file that another name needs as a folder.
      {{"project.ini", "Errors.txt", "a.kts", "a.kts", "d", "d/e.kts"},
       {"script00000.kts", "script00001.kts", "a.kts", "script00003.kts", "d", "script00005.kts"}},
      // A replacement name that a script already has.
      {{"\x80", "script00000.kts"}, {"script00000_2.kts", "script00000.kts"}},
  };
  for (const Case& c : cases) EXPECT_EQ(script_file_names(c.names), c.files) << c.names[0];
}

}  // namespace kestro::sdk

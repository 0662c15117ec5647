/*
 * Assembles small script programs in memory and drives the script-data loaders over them, checking
 * the decoded tables, the state a script file gets on loading, and the error each kind of damage
 * yields. Two steps run in a fixed order: load_all reads the shared tables, then load_script_file
 * decodes one script by its index in the assembled list. Several tests share kTwoFiles, and their
 * expected variable ids, line numbers and byte offsets are derived from its text. The last test
 * takes the same program through a full engine start on a headless platform.
 */
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "shell/engine.h"
#include "tests/support/script_fixture.h"
#include "vm/command_ids.h"

namespace kestro {
using test::assemble;
using test::LoadedScripts;

namespace {

const std::map<std::string, std::string> kTwoFiles = {
    {"a.kts",
     "global int counter = -7\n"
     "global real ratio[2, 3] = 2.5 attribute=3\n"
     "global text names[4] = \"\xE5\x90\x8D\\\\x\"\n"  // a two-byte character and a backslash
     "file int local_a = 11\n"
     "*SYSTEM_START\n"
     "  counter = 1\n"
     "  goto OTHER\n"
     "  goto (\"MISSING\")\n"  // in parentheses: the assembler checks plain names
     "  goto (names[0] + \"x\")\n"
     "  call OTHER int(1, , 3) real(1.5) text(\"t\")\n"
     "*A_END\n"},
    {"b.kts",
     "file text local_b[2] = \"bee\"\n"
     "*OTHER\n"
     "  goto SYSTEM_START\n"
     "  return int(counter)\n"},
};

}  // namespace

TEST(ScriptData, AssembledProgramRoundTripsThroughTheLoaders) {
  LoadedScripts s(assemble(kTwoFiles, {"a.kts", "b.kts"}));
  ASSERT_EQ(s.data.load_all(), 0) << s.errors.last_text();

  EXPECT_EQ(s.data.commands.definitions.size(), size_t(kCommandSlots));
  EXPECT_EQ(s.data.commands.definitions[42].name, "jump");
  EXPECT_EQ(s.data.commands.definitions[28].parameters[0].range_class, 2);
  EXPECT_EQ(s.data.commands.file_error_texts[2], "No such file or directory");
  // Slot 0 has its own do-nothing handler; slot 1 shows the default that stays in place when no
  // binder has replaced it.
  EXPECT_EQ(s.data.commands.handlers[0], &no_operation_handler);
  EXPECT_EQ(s.data.commands.handlers[1], &default_command_handler);
  ASSERT_EQ(s.data.script_names.size(), 2u);
  EXPECT_EQ(s.data.script_names[1], "b.kts");

  // Start-up variables: scope 1 created, scope 2 not yet.
  const VariableSlot* counter = s.data.variables.slot(1000);
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->type, VariableType::integer);
  EXPECT_EQ(counter->integers, std::vector<int64_t>{-7});
  const VariableSlot* ratio = s.data.variables.slot(1001);
  EXPECT_EQ(ratio->attribute, 3);
  // The dimensions multiply, 2 * 3 = 6, and the single initial value fills every element, so the
  // last one, index 5, is checked.
  EXPECT_EQ(ratio->element_count, 6);
  EXPECT_EQ(ratio->reals[5], 2.5);
  const VariableSlot* names = s.data.variables.slot(1002);
  ASSERT_EQ(names->texts.size(), 4u);
  // The name is written in UTF-8 as E5 90 8D but held as the Shift-JIS pair 96 BC. The script's
  // doubled backslash is an escape and becomes one.
  EXPECT_EQ(names->texts[3], "\x96\xBC\\x");
  // The slot for local_a already exists by id but has no type until a.kts itself is loaded; the
  // end of this test sees it become 11.
  EXPECT_EQ(s.data.variables.slot(1003)->type, VariableType::none);

  // Labels: every name is found, in a table sorted by the hash's top byte.
  for (const char* name : {"SYSTEM_START", "A_END", "OTHER"}) {
    int32_t i = s.data.find_label(name);
    ASSERT_GE(i, 0) << name;
    EXPECT_EQ(s.data.labels[size_t(i)].name, name);
  }
  EXPECT_EQ(s.data.find_label("MISSING"), -1);
  // Label lookup is case-sensitive.
  EXPECT_EQ(s.data.find_label("system_start"), -1);
  for (size_t i = 1; i < s.data.labels.size(); ++i)
    EXPECT_LE(s.data.labels[i - 1].hash >> 24, s.data.labels[i].hash >> 24);

  ASSERT_EQ(s.data.load_script_file(0), 1);
  const ScriptFile* f = s.data.script_file(0);
  ASSERT_EQ(f->instruction_count, 5u);
  EXPECT_EQ(f->command_ids[0], 53);
  EXPECT_EQ(f->line(0), 6);
  EXPECT_EQ(f->line(4), 10);
  // A constant label is resolved once; a missing one and a computed one are left for run time.
  const uint32_t other = uint32_t(s.data.find_label("OTHER"));
  // A jump's length field has two uses: below kResolvedJumpFlag the target is still unresolved,
  // and from the flag upwards the excess is the label's index.
  EXPECT_EQ(f->argument(1, 0).length, kResolvedJumpFlag + other);
  EXPECT_LT(f->argument(2, 0).length, kResolvedJumpFlag);
  EXPECT_LT(f->argument(3, 0).length, kResolvedJumpFlag);
  // A call keeps its resolved label index in type_word, without the flag a jump adds in length.
  EXPECT_EQ(f->argument(4, 0).type_word, other);
  // Loading switches the expression side into load-time mode to resolve constant labels and must
  // switch it back, hence at least two switches and a final false.
  EXPECT_FALSE(s.fake.load_time);
  EXPECT_GE(s.fake.mode_switches, 2);
  // The call's counts: 3 integers (the second omitted), 1 real, 1 text.
  EXPECT_EQ(f->command_words[4], sdk::encode_call_word(3, 1, 1));
  // The label is argument 0, followed by integers 1 and 3, the real and the text: five stored
  // arguments. The omitted integer is counted in the call word but has no argument, so parameter
  // goes from 1 to 3. The first real is numbered 17 and the first text 33.
  EXPECT_EQ(f->argument_counts[4], 5);
  EXPECT_EQ(f->argument(4, 1).parameter, 1);
  EXPECT_EQ(f->argument(4, 2).parameter, 3);
  EXPECT_EQ(f->argument(4, 3).parameter, 17);
  EXPECT_EQ(f->argument(4, 4).parameter, 33);
  // The file's own variable exists once its file is loaded.
  EXPECT_EQ(s.data.variables.slot(1003)->integers, std::vector<int64_t>{11});
}

TEST(ScriptData, DispatchBindsItsHandlersOverTheDefaults) {
  LoadedScripts s(assemble({{"a.kts", "*S\n  wait frames=1\n  nop\n"}}, {"a.kts"}));
  // Static storage lets the binder lambda below name this handler without capturing it. The
  // distinct return values also keep the two handlers apart.
  static constexpr CommandHandler wait = [](CommandContext&) { return -1; };
  static constexpr CommandHandler entry = [](CommandContext&) { return 1; };
  // Binder and entry handler are both set before any loading, because a loaded file holds its own
  // handler pointer for each instruction.
  s.data.set_handler_binder([](CommandTable& t) { t.handlers[command::wait] = wait; });
  s.data.set_entry_handler(entry);
  ASSERT_EQ(s.data.load_all(), 0);
  ASSERT_EQ(s.data.load_script_file(0), 1);
  const ScriptFile* f = s.data.script_file(0);
  EXPECT_EQ(f->command_handlers[0], wait);
  EXPECT_EQ(f->command_handlers[1], &no_operation_handler);
  EXPECT_EQ(f->entry_handlers[1], entry);
  EXPECT_EQ(s.data.commands.handlers[105], &default_command_handler);
}

TEST(ScriptData, FileVariablesAreCreatedOnceAndLabelIndexesIgnoreLoadOrder) {
  auto program = assemble(kTwoFiles, {"a.kts", "b.kts"});
  LoadedScripts one(program), two(program);
  ASSERT_EQ(one.data.load_all(), 0);
  ASSERT_EQ(two.data.load_all(), 0);
  ASSERT_EQ(one.data.load_script_file(0), 1);
  ASSERT_EQ(one.data.load_script_file(1), 1);
  ASSERT_EQ(two.data.load_script_file(1), 1);
  ASSERT_EQ(two.data.load_script_file(0), 1);
  for (int file : {0, 1})
    EXPECT_EQ(one.data.script_file(file)->argument(0 + file, 0).length,
              two.data.script_file(file)->argument(0 + file, 0).length);
  // The fifth declaration of the program, counting from 1000, and the only one in b.kts.
  const int32_t local_b = 1004;
  ASSERT_EQ(one.data.variables.slot(local_b)->texts.size(), 2u);
  EXPECT_EQ(one.data.variables.slot(local_b)->texts[1], "bee");
  one.data.variables.store_text(local_b, 1, "changed");
  // Loading an already loaded file still reports success but must not run its declarations again,
  // or the changed text would go back to "bee".
  EXPECT_EQ(one.data.load_script_file(1), 1);
  EXPECT_EQ(one.data.variables.slot(local_b)->texts[1], "changed");
}

TEST(ScriptData, UnscramblingRestartsTheKeyPerSectionAndHandlesTails) {
  std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7};
  unscramble_section(bytes, {0x10, 0x20, 0x30, 0x40});
  // The four key bytes are XORed in turn and wrap around: 5 ^ 0x10 = 0x15 is the fifth byte. The
  // last three bytes use just the first three key bytes, so the length need not be a multiple of
  // four.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x15, 0x26, 0x37}));
  // A script assembled under one title does not load under another.
  auto program = assemble({{"a.kts", "*S\n  wait frames=1\n"}}, {"a.kts"});
  LoadedScripts s(program, "Right Title");
  s.data.set_script_key(sdk::script_key_for_title("Wrong Title"));
  // The shared tables still load under the wrong key; the mismatch shows only when a script file
  // is read.
  ASSERT_EQ(s.data.load_all(), 0);
  EXPECT_EQ(s.data.load_script_file(0), 0);
}

TEST(ScriptData, EmptyListLoadsAndLaterFileLoadsFail) {
  LoadedScripts s(assemble({}, {}));
  ASSERT_EQ(s.data.load_all(), 0);
  EXPECT_TRUE(s.data.script_names.empty());
  // With no scripts, even index 0 is past the end of the list, and this is reported as an error
  // instead of being ignored.
  EXPECT_EQ(s.data.load_script_file(0), 0);
  EXPECT_EQ(s.errors.last_number(), 104060);
}

// Damaged files: each one a numbered error with stop, never a read outside the image.
TEST(ScriptData, DamagedFilesAreRefusedWithNumberedErrors) {
  auto program = assemble(kTwoFiles, {"a.kts", "b.kts"});
  const auto key = sdk::script_key_for_title("T");
  // The image is scrambled with the key for "T", which has to be the key the loader uses.
  // Otherwise the cases that patch single fields would decode to other values and fail with a
  // different error.
  const sdk::Bytes script = sdk::write_script_file(program.files[0], key);
  // damage edits the intact image in place, and error is the number expected to be reported last.
  // file is left empty in the second table, where the target is always script 0.
  struct Case {
    const char* what;
    std::string file;
    std::function<void(sdk::Bytes&)> damage;
    int error;
  };
  auto set32 = [](sdk::Bytes& b, size_t at, uint32_t v) { store_le32(b.data() + at, v); };
  // Values are chosen just past a limit where possible: with two scripts the valid list numbers
  // are 0 and 1, so 2 is the first bad one. Lowering the slot count to 1001 leaves 1000 as the
  // highest id, so the declaration of 1001 no longer fits.
  const Case cases[] = {
      {"version", "ktt.kbn", [&](sdk::Bytes& b) { set32(b, 4, 554); }, 105000},
      {"header cut", "ktt.kbn", [](sdk::Bytes& b) { b.resize(10); }, kErrorCompiledFileDamaged},
      {"slot count", "ktt.kbn", [&](sdk::Bytes& b) { set32(b, 8, 0x7FFFFFFF); },
       kErrorCompiledFileDamaged},
      {"variable id", "ktt.kbn", [&](sdk::Bytes& b) { set32(b, 8, 1001); }, 900070},
      {"list number = count", "ktt_list.kbn", [&](sdk::Bytes& b) { set32(b, 12, 2); }, 901030},
      {"list cut", "ktt_list.kbn", [](sdk::Bytes& b) { b.resize(b.size() - 3); },
       kErrorCompiledFileDamaged},
      {"declarations cut", "ktv.kbn", [](sdk::Bytes& b) { b.resize(b.size() - 1); },
       kErrorDeclarationsDamaged},
      {"command count", "ktc.kbn", [&](sdk::Bytes& b) { set32(b, 8, 122); },
       kErrorCompiledFileDamaged},
      {"command table cut", "ktc.kbn", [](sdk::Bytes& b) { b.resize(b.size() - 1); },
       kErrorCompiledFileDamaged},
      {"label count", "ktl.kbn", [&](sdk::Bytes& b) { set32(b, 8, 1000); },
       kErrorLabelTableDamaged},
      {"bucket start", "ktl.kbn", [&](sdk::Bytes& b) { set32(b, 16, 99); },
       kErrorLabelTableDamaged},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps the damage, the error record and the stop flag from
    // carrying over to the next.
    LoadedScripts s(program);
    auto loaded = s.files.load("ktbin\\" + c.file, false);
    ASSERT_TRUE(loaded);
    sdk::Bytes image(loaded->begin(), loaded->end());
    c.damage(image);
    // The damaged image has to replace the good one before load_all, which is what reads these
    // tables.
    s.game.dir.write("ktbin/" + c.file, image);
    EXPECT_EQ(s.data.load_all(), -1) << c.what;
    EXPECT_EQ(s.errors.last_number(), c.error) << c.what;
    EXPECT_EQ(s.stop.load(), 1) << c.what;
  }

  // The script file itself; bytes inside a section are written scrambled.
  const Case file_cases[] = {
      {"cut", "", [](sdk::Bytes& b) { b.resize(b.size() - 1); }, kErrorScriptFileDamaged},
      {"instruction size", "", [&](sdk::Bytes& b) { set32(b, 12, 8); }, kErrorScriptFileDamaged},
      {"argument size", "", [&](sdk::Bytes& b) { set32(b, 16, 13); }, kErrorScriptFileDamaged},
      {"header only", "", [](sdk::Bytes& b) { b.resize(20); }, kErrorScriptFileDamaged},
      {"command id 121", "", [&](sdk::Bytes& b) { b[32] = 121 ^ key[0]; }, kErrorCommandIdTooLarge},
      {"argument count", "", [&](sdk::Bytes& b) { b[33] = 200 ^ key[1]; }, kErrorScriptFileDamaged},
      {"label index preset", "",
       [&](sdk::Bytes& b) {
         // The length field of the jump to a missing label (instruction 2).
         const size_t at = 32 + 5 * 4 + 3 * 12 + 4;
         // Little-endian bytes, each XORed with its key byte. The offset is 32 + 20 + 36 + 4 = 92:
         // header, five instructions, three earlier arguments (two of the assignment, one of the
         // first jump), then the length field. That is 40 bytes into the argument section, a
         // multiple of four, so the key starts at key[0]. Index 50 is far beyond the program's
         // three labels.
         for (int k = 0; k < 4; ++k)
           b[at + size_t(k)] = uint8_t((kResolvedJumpFlag + 50) >> (8 * k)) ^ key[size_t(k)];
       },
       kErrorLabelTableDamaged},
  };
  for (const auto& c : file_cases) {
    LoadedScripts s(program);
    sdk::Bytes damaged = script;
    c.damage(damaged);
    s.game.dir.write("ktbin/ktt00000.kbn", damaged);
    // Damage in a script file does not disturb load_all; it comes to light when that script is
    // loaded.
    ASSERT_EQ(s.data.load_all(), 0);
    EXPECT_EQ(s.data.load_script_file(0), 0) << c.what;
    EXPECT_EQ(s.errors.last_number(), c.error) << c.what;
    // The record now exists: the file is not read again, and it stays unusable.
    EXPECT_EQ(s.data.load_script_file(0), 0) << c.what;
  }
}

}  // namespace kestro

namespace kestro {

// Checks that startup derives the script key from the configured title and leaves the tables
// loaded. The title in kestro.ini must equal game.title, since a different title gives a different
// key.
TEST(ScriptData, EngineStartUpLoadsTheScriptDataWithTheGamesKey) {
  test::TestGame game;
  game.title = "Keyed Game";
  game.program = assemble(kTwoFiles, {"a.kts", "b.kts"});
  game.write_all();
  game.dir.write_text("kestro.ini", "title = Keyed Game\n");
  EngineOptions o;
  o.game_dir = game.dir.path();
  o.args = {"kestro", game.dir.path()};
  platform::HeadlessOptions h;
  h.quiet_boxes = true;
  Engine engine(std::move(o), platform::make_headless_platform(h));
  ASSERT_TRUE(engine.acquire_instance());
  ASSERT_TRUE(engine.startup()) << engine.errors.last_text();
  EXPECT_EQ(engine.script.variables.slot(1000)->integers, std::vector<int64_t>{-7});
  EXPECT_GE(engine.script.find_label("OTHER"), 0);
  // This is the step that depends on the key, as the shared tables load even with a wrong one. The
  // first instruction of b.kts is a goto, command 42, so a correct id shows the section was
  // decoded properly.
  EXPECT_EQ(engine.script.load_script_file(1), 1);
  EXPECT_EQ(engine.script.script_file(1)->command_ids[0], 42);
  engine.shutdown();
}

}  // namespace kestro

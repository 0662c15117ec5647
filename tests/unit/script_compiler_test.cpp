/*
 * Compiles small scripts held in string literals and checks the byte code, instruction numbers,
 * labels and exact error texts that come out. Sources go to assemble as pairs of name and text,
 * followed by the names of the files to compile; one test calls compile_program itself to choose
 * the message language and collect warnings. In the result, a file's instructions hold arguments
 * that refer by offset and length to that file's expressions buffer. Error texts are compared with
 * their line numbers, so adding a line to a source shifts what is expected. The last test checks
 * the table of command definitions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "tests/support/script_fixture.h"
#include "tools/sdk/command_definitions.h"

namespace kestro::sdk {
using test::assemble;

namespace {
// Gives two lowercase digits per byte, high half first, so leading zeros survive and equal strings
// mean equal bytes.
std::string hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}
// Cuts one argument's code out of the buffer its file shares between arguments. This suits
// arguments that hold an expression; where an argument is a jump target, as in the control flow
// test, length is an instruction number instead.
std::string hex_of(const CompiledFile& f, const CompiledArgument& a) {
  return hex(Bytes(f.expressions.begin() + a.offset, f.expressions.begin() + a.offset + a.length));
}
// Builds the expected code of a real constant: the tag 'F', the payload length 8 as two bytes,
// then the bits of the double from the lowest byte up. 2.5 has the bits 0x4004000000000000 and so
// gives 46 0800 0000000000000440. Comparing bits keeps denormals exact.
std::string real_code(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  Bytes b{'F', 8, 0};
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(bits >> (8 * i)));
  return hex(b);
}
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
}  // namespace

// An item of code is a tag byte, a two-byte length with the low byte first, and the payload.
// Operands come before their operator, and an operator has length 0: 1 + 2 * 3 is three 'B'
// constants, then 2a0000 and 2b0000. Constants take the smallest form that holds them: one byte
// for -5, two for 300, four for -70000, eight for 5000000000. A variable's payload is a prefix
// byte and its number, so x is 00 e803, with 0x03e8 being 1000.
TEST(ScriptCompiler, ExpressionsCompileToPostfixByteCode) {
  struct Case {
    const char* source;
    // Some operators have no code of their own: !x becomes x == 0 and ~x becomes x ^ -1. Unary
    // minus on a variable does have one, 520000, while on a constant it is folded into the value.
    const char* code;
    // Expected type_word: 1 for an integer result, 2 for a real, 3 for a text; str of a real gives
    // 4.
    int type;
  };
  // x is integer variable 1000, r real 1001, t text 1002, a an integer array 1003.
  const Case cases[] = {
      {"1 + 2 * 3",
       "420100014201000242010003"
       "2a0000"
       "2b0000",
       1},
      {"-5", "420100fb", 1},
      {"300", "5702002c01", 1},
      {"-70000", "49040090eefeff", 1},
      {"5000000000", "4c080000f2052a01000000", 1},
      {"2.5", "4608000000000000000440", 2},
      {"x - -x",
       "480300"
       "00e803"
       "480300"
       "00e803"
       "520000"
       "2d0000",
       1},
      {"x / 2 % 3",
       "48030000e803420100022f00004201000325"
       "0000",
       1},
      {"x == 1 && x != 2 || x < 3",
       "48030000e8034201000"
       "13d0000"
       "48030000e8034201000221"
       "0000"
       "260000"
       "48030000e803420100033c0000"
       "7c0000",
       1},
      {"x <= 1", "48030000e80342010001530000", 1},
      {"x >= 1", "48030000e803420100015a0000", 1},
      {"x > 1", "48030000e803420100013e0000", 1},
      {"x & 6 | 1 ^ 2",
       "48030000e803420100064100004201000142010002"
       "5e0000"
       "4f0000",
       1},
      {"!x",
       "48030000e80342010000"
       "3d0000",
       1},
      {"~x",
       "48030000e803420100ff"
       "5e0000",
       1},
      {"r * 2",
       "48030000e90342010002"
       "2a0000",
       2},
      {"t + str(x)",
       "48030000ea03"
       "48030000e803730000"
       "2b0000",
       3},
      {"str(r)", "48030000e903730000", 4},
      {"int(t)", "48030000ea03690000", 1},
      {"a[1, x]",
       "56030000eb0342010001"
       "48030000e803"
       "290000",
       1},
      {"a[1][2]", "56030000eb034201000142010002290000", 1},
      {"a[]", "76030000eb03", 1},
      {"`x", "48030060e803", 1},
      {"#a[0]", "56030023eb0342010000290000", 1},
      {"$52",
       "4803000034"
       "00",
       1},
      {"\"a\\\\b\\n\\\"\"",
       "4d0900"
       "27615c5c625c6e2227",
       3},
      {"code\"4201007f\"", "4201007f", 1},
  };
  // Variable numbers follow the order of declaration, starting at 1000. A declaration inserted
  // before the last one would change the expected code of the cases that use later variables.
  const std::string decls =
      "global int x\nglobal real r\nglobal text t\nglobal int a[4, 4]\n*L\n  assign value=";
  for (const auto& c : cases) {
    auto program = assemble({{"e.kts", decls + c.source + "\n"}}, {"e.kts"});
    const auto& f = program.files[0];
    // The declarations and the label add no instruction, so the assign stands alone at index 0.
    ASSERT_EQ(f.instructions.size(), 1u) << c.source;
    const auto& a = f.instructions[0].arguments[0];
    EXPECT_EQ(hex_of(f, a), c.code) << c.source;
    EXPECT_EQ(a.type_word, c.type) << c.source;
  }
}

// Structured statements are lowered to plain block and loop commands. A while has no command of
// its own: it becomes an open loop, followed by a block that holds a leave command, and then the
// body.
TEST(ScriptCompiler, StructuredControlFlowGivesTheCommandPatterns) {
  auto program = assemble({{"c.kts",
                            "global int x\n"
                            "if x == 1\n"      // 0: open block
                            "  x = 2\n"        // 1
                            "elseif x == 2\n"  // 2: skip, 3: branch
                            "  x += 3\n"       // 4
                            "else\n"           // 5: skip, 6: branch without arguments
                            "*IN_BLOCK\n"
                            "  x = 4\n"       // 7
                            "endif\n"         // 8: close block
                            "loop 3\n"        // 9: open loop
                            "  break\n"       // 10: leave loops
                            "endloop\n"       // 11: close loop
                            "while x < 5\n"   // 12: loop, 13: block, 14: leave, 15: close
                            "  continue 1\n"  // 16: next pass
                            "*IN_LOOP\n"
                            "endwhile\n"    // 17: close loop
                            "loop\n"        // 18: endless
                            "endloop\n"}},  // 19
                          {"c.kts"});
  const auto& in = program.files[0].instructions;
  // Comparing the command numbers first, in order, gives the index checks below a fixed meaning:
  // they refer to positions in this list.
  std::vector<int> ids;
  for (const auto& i : in) ids.push_back(i.command);
  EXPECT_EQ(ids, (std::vector<int>{44, 53, 45, 11, 53, 45, 11, 53, 48, 55,
                                   56, 58, 55, 44, 56, 48, 57, 58, 55, 58}));
  // A jump target is kept in length as an instruction index. When x == 1 fails, control goes to 3,
  // the elseif branch, and passes over 2, the skip that ends the first body.
  EXPECT_EQ(in[0].arguments[1].length, 3u);  // first alternative
  EXPECT_EQ(in[0].arguments[2].length, 8u);  // end of block
  EXPECT_EQ(in[3].arguments[1].length, 6u);  // the else branch
  EXPECT_TRUE(in[6].arguments.empty());
  // x += 3 uses the same command 53 as a plain assignment; the operator byte tells them apart.
  EXPECT_EQ(in[4].arguments[0].operator_byte, 1);
  // The loop opened at 9 names its own closing command, 11. The while does the same with 12 and
  // 17, and its inner block, opened at 13, ends at 15.
  EXPECT_EQ(in[9].arguments[1].length, 11u);
  EXPECT_EQ(in[12].arguments[1].length, 17u);
  EXPECT_EQ(in[13].arguments[2].length, 15u);
  // A loop without a count gets the constant -1, stored as the single byte ff.
  EXPECT_EQ(hex_of(program.files[0], in[18].arguments[0]), "420100ff");
  ASSERT_EQ(program.labels.size(), 2u);
  // A label takes no instruction and points at the one after it: here the assignment in the else
  // branch, inside one open block.
  EXPECT_EQ(program.labels[0].instruction, 7);
  EXPECT_EQ(program.labels[0].block_depth, 1);
  // Placed just before endwhile, the label points at the closing command itself, and still counts
  // as inside the loop.
  EXPECT_EQ(program.labels[1].instruction, 17);
  EXPECT_EQ(program.labels[1].loop_depth, 1);
}

TEST(ScriptCompiler, CallAndReturnWordsCarryTheTypedCounts) {
  // The counts are of integers, reals and texts, in that order. 16 needs a fifth bit, so the
  // largest value would expose a field that is one bit short. For the split real count, 5 is 00101
  // in binary: the high three bits give 1 and the low two give 1 at bit 14, together 0x4001.
  for (int i : {0, 1, 16})
    for (int r : {0, 3, 16})
      for (int t : {0, 5, 16}) {
        int i2, r2, t2;
        decode_call_word(encode_call_word(i, r, t), i2, r2, t2);
        EXPECT_EQ(std::tie(i2, r2, t2), std::tie(i, r, t));
      }
  // Real count bits 0..2 hold its high three bits, bits 14..15 the low two.
  EXPECT_EQ(encode_call_word(0, 5, 0), 0x4001);
  // The trailing comma counts as a second, empty text: the word says two reals and two texts, yet
  // only three arguments are stored.
  auto program = assemble({{"r.kts", "*F\n  return real(1.5, 2) text(\"a\", )\n"}}, {"r.kts"});
  const auto& ret = program.files[0].instructions[0];
  EXPECT_EQ(ret.command, 79);
  EXPECT_EQ(ret.word, encode_call_word(0, 2, 2));
  ASSERT_EQ(ret.arguments.size(), 3u);
  // Parameter numbers leave 16 places per type, so the second real is 16 + 1 and the first text is
  // 32.
  EXPECT_EQ(ret.arguments[1].parameter, 17);
  EXPECT_EQ(ret.arguments[2].parameter, 32);
}

TEST(ScriptCompiler, SourceErrorsNameFileAndLine) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"\n  x = 1\n", "main.kts:2: unknown variable 'x'"},
      {"  frobnicate a=1\n", "main.kts:1: unknown command 'frobnicate'"},
      {"  wait seconds=1\n", "main.kts:1: wait has no parameter 'seconds'"},
      {"  wait frames=\"a\"\n", "main.kts:1: parameter 'frames' needs a number"},
      // Only task_info's answer may go into a text variable; label_exists answers a number.
      {"global text t = \"\"\n  label_exists label=\"A\" out=t query=1\n",
       "main.kts:2: parameter 'out' needs a number"},
      {"if 1\n", "main.kts:1: this if is not closed: endif is missing"},
      {"endloop\n", "main.kts:1: endloop without its opening statement"},
      {"*A\n*A\n", "main.kts:2: label 'A' is defined twice (first at main.kts:1)"},
      {"global int v\nglobal int v\n", "main.kts:2: 'v' is declared twice (first at main.kts:1)"},
      {"include \"nothere.kts\"\n", "nothere.kts: cannot read the file"},
      {"global int v = \"a\"\n", "main.kts:1: a number variable needs a constant initial value"},
      {"  break\n", "main.kts:1: break and continue need a loop"},
      {"  jump label=\"x\n", "main.kts:1: text constant without its closing quote"},
      {"  block_open condition=1 else_at=@.nowhere end_at=@3\n",
       "main.kts:1: unknown mark '.nowhere'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> errors;
    assemble({{"main.kts", c.source}}, {"main.kts"}, &errors);
    // Guards errors[0] below. A case that compiles without an error ends the whole test here, and
    // the remaining cases do not run.
    ASSERT_FALSE(errors.empty()) << c.source;
    EXPECT_EQ(errors[0], c.message) << c.source;
  }
}

// A suggestion appears when a known name is close: swapped letters, a missing letter or different
// case. Label names are case-sensitive, so scene_start is refused although SCENE_START exists. A
// name far from the known ones, like NOWHERE_AT_ALL, gets the bare message.
TEST(ScriptCompiler, MisspeltNamesAreFoundWithASuggestion) {
  struct Case {
    const char* source;
    const char* message;  // the first error; empty: none
  };
  const std::string labels = "*SYSTEM_START\n  wait frames=1\n*SCENE_START\n  wait frames=1\n";
  const Case cases[] = {
      // Constant label names of jumps, calls and task starts, in every spelling the language has.
      {"  goto SCENE_STRAT\n",
       "main.kts:5: no label 'SCENE_STRAT' in the scripts (did you mean "
       "'SCENE_START'?)"},
      {"  call scene_start\n",
       "main.kts:5: no label 'scene_start' in the scripts (did you mean "
       "'SCENE_START'?)"},
      {"  goto \"NOWHERE_AT_ALL\"\n", "main.kts:5: no label 'NOWHERE_AT_ALL' in the scripts"},
      {"  jump label=\"SCENE_STAR\"\n",
       "main.kts:5: no label 'SCENE_STAR' in the scripts (did you mean 'SCENE_START'?)"},
      {"  call_label label=\"SYSTEM_STAR\"\n",
       "main.kts:5: no label 'SYSTEM_STAR' in the scripts (did you mean 'SYSTEM_START'?)"},
      {"  task_start task=\"S\" label=\"SCEN_START\" z=1\n",
       "main.kts:5: no label 'SCEN_START' in the scripts (did you mean 'SCENE_START'?)"},
      // Labels of the other file count; names made at run time are the runtime's to check, and
      // so is a name in parentheses or one that only asks whether a label exists.
      {"  goto OTHER_FILE\n", ""},
      {"  goto (\"NOT_\" + \"HERE\")\n", ""},
      {"  task_start task=\"S\" label=(\"NOT_HERE\") z=1\n", ""},
      {"global int found\n  label_exists label=\"NOT_HERE\" out=found query=1\n", ""},
      // Commands, parameters, variables and project words that are nearly right.
      {"  layr path=\"a\"\n", "main.kts:5: unknown command 'layr' (did you mean 'layer'?)"},
      {"  endfi\n", "main.kts:5: unknown command 'endfi' (did you mean 'endif'?)"},
      {"  wait frmaes=1\n", "main.kts:5: wait has no parameter 'frmaes' (did you mean 'frames'?)"},
      {"  wait seconds=1\n", "main.kts:5: wait has no parameter 'seconds'"},
      {"global int score\n  scroe = 1\n",
       "main.kts:6: unknown variable 'scroe' (did you mean 'score'?)"},
      // A single '=' where a comparison belongs.
      {"global int a\n  if a = 5\n  endif\n",
       "main.kts:6: '=' in a condition: write '==' to compare ('=' assigns, and only as a "
       "statement of its own)"},
      {"global int a\n  while a = 5\n  endwhile\n",
       "main.kts:6: '=' in a condition: write '==' to compare ('=' assigns, and only as a "
       "statement of its own)"},
      {"global int a\n  if a == 5\n  elseif a = 6\n  endif\n",
       "main.kts:7: '=' in a condition: write '==' to compare ('=' assigns, and only as a "
       "statement of its own)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> errors;
    // other.kts is compiled after main.kts, so the jump to OTHER_FILE resolves only if labels are
    // checked once both files have been read.
    assemble({{"main.kts", labels + c.source}, {"other.kts", "*OTHER_FILE\n  wait frames=1\n"}},
             {"main.kts", "other.kts"}, &errors);
    EXPECT_EQ(errors.empty() ? "" : errors[0], c.message) << c.source;
  }
}

TEST(ScriptCompiler, DiagnosticsFollowTheMessageLanguage) {
  std::vector<std::string> errors, warnings;
  CompiledProgram program;
  CompileOptions options;
  options.language = MessageLanguage::japanese;
  options.warnings = &warnings;
  // The reader ignores the requested name and hands out the same text, which is enough for a
  // program of one file.
  const auto read = [](const std::string&, std::string* out) {
    *out = "*START\n  goto STRAT\n";
    return true;
  };
  EXPECT_FALSE(compile_program({"main.kts"}, read, program, errors, options));
  EXPECT_EQ(errors,
            std::vector<std::string>{
                "main.kts:2: スクリプトにラベル 'STRAT' がありません ('START' のことですか?)"});
  // A program without SYSTEM_START assembles, with a warning that the game would not start.
  const auto fixed = [](const std::string&, std::string* out) {
    *out = "*START\n  goto START\n";
    return true;
  };
  // The Japanese message is still in the list; clearing it keeps the second compilation apart from
  // the first.
  errors.clear();
  options.language = MessageLanguage::english;
  EXPECT_TRUE(compile_program({"main.kts"}, fixed, program, errors, options));
  ASSERT_EQ(warnings.size(), 1u);
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the wording free.
  EXPECT_EQ(warnings[0].rfind("main.kts: warning: no label SYSTEM_START", 0), 0u) << warnings[0];
}

// Integers are refused when their value needs more than 64 bits, whatever the number of digits
// written. Reals are refused when they overflow a double, as 1e309 does, while 1e-999999 quietly
// becomes 0.0. The minus sign is not part of the literal, so the message for -1e999999 leaves it
// out.
TEST(ScriptCompiler, MalformedOrOversizedNumberConstantsAreRefused) {
  struct Case {
    std::string literal;
    std::string code;   // when accepted
    std::string error;  // when refused
  };
  const Case cases[] = {
      {"0x1F", "4201001f", ""},
      {"0X7fffffffffffffff", "4c0800ffffffffffffff7f", ""},
      // All 64 bits given are a two's complement pattern, in hexadecimal as in decimal.
      {"0xFFFFFFFFFFFFFFFF", "420100ff", ""},
      {"18446744073709551615", "420100ff", ""},
      {"0x00000000000000000001", "42010001", ""},  // leading zeros do not make it larger
      {"0x10000000000000000", "", "main.kts:2: number too large: 0x10000000000000000"},
      {"0x1FFFFFFFFFFFFFFFF", "", "main.kts:2: number too large: 0x1FFFFFFFFFFFFFFFF"},
      {"18446744073709551616", "", "main.kts:2: number too large: 18446744073709551616"},
      {"0x", "", "main.kts:2: a hexadecimal number needs digits after 0x"},
      {"0X -5", "", "main.kts:2: a hexadecimal number needs digits after 0X"},
      {"1e308", real_code(1e308), ""},
      {"1e309", "", "main.kts:2: number too large: 1e309"},
      {"-1e999999", "", "main.kts:2: number too large: 1e999999"},
      {std::string(400, '9') + ".5", "",
       "main.kts:2: number too large: " + std::string(400, '9') + ".5"},
      {"4.9e-324", real_code(4.9e-324), ""},  // the smallest denormal
      {"1e-999999", real_code(0.0), ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> errors;
    auto program =
        assemble({{"main.kts", "*L\n  assign value=" + c.literal + "\n"}}, {"main.kts"}, &errors);
    // Three outcomes: an expected error, an unexpected one, and code to compare. The compiled
    // instruction is read in the last branch alone, since after an error it may not exist.
    // ADD_FAILURE lets the remaining literals run.
    if (!c.error.empty()) {
      EXPECT_EQ(errors.empty() ? "" : errors[0], c.error) << c.literal;
    } else if (!errors.empty()) {
      ADD_FAILURE() << c.literal << ": " << errors[0];
    } else {
      const auto& f = program.files[0];
      EXPECT_EQ(hex_of(f, f.instructions[0].arguments[0]), c.code) << c.literal;
    }
  }
}

// The limit counts levels of recursion, however they arise, so each kind of nesting is tried at
// the last accepted depth, the first refused one, and one far beyond.
TEST(ScriptCompiler, NestingPastTheLimitIsAnErrorNotACrash) {
  // Each form nests its innermost operand `levels` deep in one of the ways the parser recurses.
  using Form = std::function<std::string(int levels)>;
  const std::pair<const char*, Form> forms[] = {
      {"parentheses", [](int n) { return repeat("(", n) + "1" + repeat(")", n); }},
      {"minus", [](int n) { return repeat("- ", n) + "x"; }},
      {"not", [](int n) { return repeat("!", n) + "x"; }},
      {"complement", [](int n) { return repeat("~", n) + "x"; }},
      {"index", [](int n) { return repeat("a[", n) + "0" + repeat("]", n); }},
      {"int and str",
       [](int n) {
         std::string e = "x";
         // Even steps wrap in str( and odd ones in int(, so two levels give int(str(x)). With 256
         // levels the outermost call is int(, which is what lets the accepted case be assigned to
         // the integer x.
         for (int i = 0; i < n; ++i) e = (i % 2 ? "int(" : "str(") + e + ")";
         return e;
       }},
  };
  const std::string decls = "global int x\nglobal int a[4]\n*L\n";
  const std::string message = "main.kts:4: expression nested too deeply (more than 256 levels)";
  for (const auto& [name, form] : forms) {
    for (int levels : {256, 257, 5000}) {
      std::vector<std::string> errors;
      assemble({{"main.kts", decls + "  x = " + form(levels) + "\n"}}, {"main.kts"}, &errors);
      // The whole list is compared, so a refused expression has to give exactly one message,
      // without follow-on errors from the levels around it.
      const std::vector<std::string> expected =
          levels <= 256 ? std::vector<std::string>{} : std::vector<std::string>{message};
      EXPECT_EQ(errors, expected) << name << " " << levels;
    }
  }
  // The statements that parse expressions of their own report it in the same way.
  const std::string deep = repeat("(", 5000) + "1" + repeat(")", 5000);
  // An index on the left of an assignment, a call argument and a command parameter are covered
  // here, since the loop above only tries the right-hand side of an assignment.
  for (const std::string& line :
       {"  a[" + deep + "] = 1", "  call L int(" + deep + ")", "  wait frames=" + deep}) {
    std::vector<std::string> errors;
    assemble({{"main.kts", decls + line + "\n"}}, {"main.kts"}, &errors);
    EXPECT_EQ(errors, std::vector<std::string>{message}) << line.substr(0, 20);
  }
  // The disassembler's reassembly check refuses it too, rather than overflowing.
  Bytes code;
  int type = 0;
  EXPECT_FALSE(compile_expression_text(deep, code, type));
  // The limit is the same as for whole scripts: 256 levels still compile.
  EXPECT_TRUE(compile_expression_text(repeat("(", 256) + "1" + repeat(")", 256), code, type));
}

// Both files include the same header, but shared is declared once. With one mine per file that
// makes three declarations, numbered 1000 to 1002.
TEST(ScriptCompiler, IncludesSharedDeclarationsAndNamesScopes) {
  auto program =
      assemble({{"defs.kth", "global int shared = 4\n"},
                {"a.kts", "include \"defs.kth\"\nfile int mine\n*A\n  shared = mine\n"},
                {"b.kts", "include \"defs.kth\"\nfile int mine = 2\n*B\n  shared = mine\n"}},
               {"a.kts", "b.kts"});
  ASSERT_EQ(program.declarations.size(), 3u);
  // Scope 2 marks a variable declared with file.
  EXPECT_EQ(program.declarations[1].scope, 2);
  // The file index follows the order of the compiled files, so 1 is b.kts.
  EXPECT_EQ(program.declarations[2].file, 1);
  // Each file's "mine" is its own variable.
  EXPECT_NE(program.files[0].expressions, program.files[1].expressions);
  EXPECT_EQ(program.highest_variable_id, 1002);
}

}  // namespace kestro::sdk

namespace kestro::sdk {

// A definition's position has to equal its id, so the table can be indexed by command number. At
// most 100 parameters means that the highest index is 99.
TEST(CommandDefinitions, EveryIdOnceWithUniqueNamesAndIndexesBelow100) {
  const auto& defs = command_definitions();
  ASSERT_EQ(defs.size(), size_t(kCommandSlots));
  std::set<std::string> names;
  for (size_t id = 0; id < defs.size(); ++id) {
    EXPECT_EQ(defs[id].id, int(id));
    // insert reports false in second when the name is already in the set, which is how a duplicate
    // shows. Parameter names get a fresh set per command and may recur in other commands.
    EXPECT_TRUE(names.insert(defs[id].name).second) << defs[id].name;
    EXPECT_LE(defs[id].parameters.size(), 100u) << defs[id].name;
    std::set<std::string> params;
    for (const auto& p : defs[id].parameters) {
      EXPECT_TRUE(params.insert(p.name).second) << defs[id].name << "." << p.name;
      EXPECT_LE(p.range_class, 28) << defs[id].name << "." << p.name;
    }
  }
  // Spot checks of what the handlers rely on.
  const SdkCommand* window = find_command("window");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->id, 105);
  EXPECT_EQ(window->parameters[0].range_class, 5);
  EXPECT_EQ(find_command("layer")->parameters[54].range_class, 11);
  EXPECT_EQ(find_parameter(*find_command("layer"), "image"), 46);
  EXPECT_EQ(find_parameter(*find_command("system_command"), "text_a"), 22);
  EXPECT_EQ(find_parameter(*find_command("call_label"), "t16"), 48);
  // Matches the return test above, where the first text argument has parameter number 32.
  EXPECT_EQ(find_parameter(*find_command("return"), "t1"), 32);
  EXPECT_EQ(find_parameter(*find_command("task_start"), "now"), 37);
}

}  // namespace kestro::sdk

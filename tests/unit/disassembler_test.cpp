/*
 * Checks that a script listing made by the disassembler assembles again to the same output, and
 * that input which cannot be listed or assembled is reported. The first test goes through the
 * library: it assembles two scripts, lists the result, assembles the listing and compares the
 * files of both runs. The second hands raw expression bytes to the decoder. The third makes a
 * similar round trip with the command-line program in a temporary directory, then checks messages
 * and exit codes for bad input.
 */
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "tests/support/script_fixture.h"
#include "tools/sdk/disassembler.h"

namespace kestro::sdk {
using test::assemble;

namespace {
// The instruction, argument and expression sections of a script file (the line section holds
// source lines, which a listing renumbers).
Bytes code_sections(const Bytes& file) {
  // The three section sizes are little-endian numbers at bytes 12, 16 and 20, and the sections
  // follow one another from byte 32. With sizes 40, 24 and 16 the result is bytes 32 to 111. The
  // file must hold all of these bytes.
  const uint32_t s1 = kestro::load_le32(&file[12]), s2 = kestro::load_le32(&file[16]),
                 s3 = kestro::load_le32(&file[20]);
  return Bytes(file.begin() + 32, file.begin() + 32 + s1 + s2 + s3);
}
}  // namespace

TEST(Disassembler, ListingAssemblesToTheSameInstructions) {
  // Decoded, a long sum gets one parenthesis per term, deeper than the assembler parses: the
  // listing must still give the same bytes.
  std::string long_sum = "  n = n";
  for (int i = 0; i < 300; ++i) long_sum += " + n";
  const std::map<std::string, std::string> sources = {
      {"main.kts",
       "global int n = -3\n"
       "global real r[2, 2] = 0.25 attribute=4\n"
       "global real big = -1e300\n"
       "global text t = \"line\\nbreak \\\"q\\\" \xE6\x97\xA5\"\n"
       "file int mine[3] = 9\n"
       "*SYSTEM_START\n"
       "  if n > 0 && t != \"x\"\n"
       "    r[1, n % 2] *= 1.5\n"
       "  elseif !n\n"
       "    t = t + str(r[0][1]) + str(int(\"0x1F\") | 2)\n"
       "  else\n"
       "    goto (t + \"y\")\n"
       "  endif\n"
       "  while n < 10\n"
       "*INSIDE\n"
       "    n += 1\n"
       "    if n == 5\n"
       "      break\n"
       "    endif\n"
       "  endwhile\n"
       "  loop\n"
       "    call SUB int(n, , 2) real(r[0, 0]) text(t)\n"
       "    continue\n"
       "  endloop\n"
       "  message_literal text=\"lit\"\n"
       "  wait frames=`n ms=#r[1, 1]:1\n"
       "  layer opacity=-(n) p9=code\"42010005\"\n"},
      {"sub.kts",
       "*SUB\n  return int(n * 2) real(-0.5) text(\"\")\n  goto SYSTEM_START\n" + long_sum + "\n"},
  };
  test::LoadedScripts original(assemble(sources, {"main.kts", "sub.kts"}));
  Listing listing;
  std::string error;
  ASSERT_TRUE(disassemble(original.game.dir.path(), "T", listing, error)) << error;
  ASSERT_EQ(listing.scripts.size(), 2u);
  // The label stands inside the while, after the if above it was closed, so no block and one loop
  // are open there.
  EXPECT_NE(listing.scripts[0].second.find("*INSIDE blocks=0 loops=1"), std::string::npos);

  std::map<std::string, std::string> again;
  for (const auto& [name, text] : listing.scripts) again[name] = text;
  std::vector<std::string> errors;
  // The map sorts by name, so the file order is passed on its own; it has to match the first run
  // because the numbered files are compared pair by pair below.
  auto program = assemble(again, {listing.scripts[0].first, listing.scripts[1].first}, &errors);
  // errors[0] is read only when the check fails, and then the list has at least one entry.
  ASSERT_TRUE(errors.empty()) << errors[0] << "\n" << listing.scripts[0].second;
  test::LoadedScripts copy(program);
  for (const char* file : {"ktbin/ktt00000.kbn", "ktbin/ktt00001.kbn"}) {
    Bytes a, b;
    std::string sa, sb;
    ASSERT_TRUE(read_file(original.game.dir.file(file), &sa));
    ASSERT_TRUE(read_file(copy.game.dir.file(file), &sb));
    EXPECT_EQ(code_sections(Bytes(sa.begin(), sa.end())),
              code_sections(Bytes(sb.begin(), sb.end())))
        << file << "\n"
        << listing.scripts[0].second;
  }
  for (const char* file : {"ktbin/ktl.kbn", "ktbin/ktv.kbn", "ktbin/ktt.kbn", "ktbin/ktc.kbn"}) {
    std::string sa, sb;
    ASSERT_TRUE(read_file(original.game.dir.file(file), &sa));
    ASSERT_TRUE(read_file(copy.game.dir.file(file), &sb));
    EXPECT_EQ(sa, sb) << file;
  }
}

TEST(Disassembler, ExpressionsOutsideTheLanguageFallBackToCode) {
  std::string text;
  // A separator token and an unknown opcode have no spelling of their own.
  EXPECT_FALSE(decode_expression({'B', 1, 0, 1, ',', 0, 0}, text));
  EXPECT_FALSE(decode_expression({'?', 0, 0}, text));
  EXPECT_FALSE(decode_expression({'B', 1}, text));  // cut short
  EXPECT_FALSE(decode_expression({'+', 0, 0}, text));
  EXPECT_TRUE(decode_expression({'B', 1, 0, 0xFF, 'R', 0, 0}, text));
  // The byte 0xFF after the length 1, 0 is read as -1, and 'R' negates it; the parentheses keep
  // the two minus signs apart.
  EXPECT_EQ(text, "-(-1)");
}

}  // namespace kestro::sdk

namespace kestro::sdk {

// The two verbs as a user meets them: clear messages and exit codes, and a listing that
// assembles again.
TEST(SdkVerbs, AsmAndDisRoundTripAndReportBadInput) {
  test::TempDir dir;
  dir.write_text("project/project.ini", "title = Verb Test\nscripts = main.kts\n");
  dir.write_text("project/main.kts",
                 "global int n = 2\n*SYSTEM_START\n  n += 1\n  wait frames=n\n");
  auto r = test::run_program({KESTRO_SDK_BIN, "asm", dir.file("project"), "-o", dir.file("game")});
  ASSERT_EQ(r.status, 0) << r.err;
  // n += 1 and wait are the two instructions; the global declaration and the label do not count.
  EXPECT_NE(r.out.find("1 script files, 2 instructions"), std::string::npos) << r.out;
  r = test::run_program({KESTRO_SDK_BIN, "dis", dir.file("game"), "-o", dir.file("listing")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = test::run_program({KESTRO_SDK_BIN, "asm", dir.file("listing"), "-o", dir.file("again")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string a, b;
  ASSERT_TRUE(read_file(dir.file("game/ktbin/ktl.kbn"), &a));
  ASSERT_TRUE(read_file(dir.file("again/ktbin/ktl.kbn"), &b));
  EXPECT_EQ(a, b);

  dir.write_text("project/main.kts", "*SYSTEM_START\n  wait frames=\n");
  r = test::run_program({KESTRO_SDK_BIN, "asm", dir.file("project"), "-o", dir.file("game")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("main.kts:2: an expression is expected"), std::string::npos) << r.err;
  r = test::run_program({KESTRO_SDK_BIN, "dis", dir.file("nothing-here")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ktc.kbn"), std::string::npos) << r.err;
  r = test::run_program({KESTRO_SDK_BIN, "dis", "--help"});
  EXPECT_EQ(r.status, 0);
  // Without a directory the command line itself is wrong, which gives 2, where input that cannot
  // be processed gives 1.
  r = test::run_program({KESTRO_SDK_BIN, "dis"});
  EXPECT_EQ(r.status, 2);
}

}  // namespace kestro::sdk

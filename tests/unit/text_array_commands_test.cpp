/*
 * Checks the script commands that work on texts, arrays and variables, mostly as tables with one
 * statement per row and its expected value or error number. A row gets a new machine that declares
 * the same variables, runs its statement in a single frame and is then examined through the
 * variable slots. Slots hold Shift-JIS while the expected texts are UTF-8, so texts are converted
 * on one side before they are compared. The last test calls the Shift-JIS helpers directly,
 * without a script.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sjis.h"
#include "base/sjis_text.h"
#include "resources/pack_archives.h"
#include "tests/support/command_machine.h"
#include "tests/support/pack_fixture.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

using test::CommandMachine;
using Sources = std::map<std::string, std::string>;

// The variables of the text command cases; `k` holds three two-byte characters.
const std::string kVariables =
    "global text s = \"abc\"\n"
    "global text k = \"漢字テ\"\n"
    "global text d = \"-\"\n"
    "global text num = \"12.5\"\n"
    "global text hex = \"0x1F\"\n"
    "global text bad = \"12a\"\n"
    "global text mixed = \"aB ｶ漢ａ1\"\n"
    "global text wide = \"Ａガ１　ｂ\"\n"
    "global text empty = \"\"\n"
    "global int n = -12\n"
    "global int m = 0\n"
    "global real r = 2.5\n"
    "global real q = 0.0\n"
    "global int a[3] = 0\n"
    "global int grid[2, 3] = 0\n"
    "global text words[4] = \"\"\n";

// Runs statements after the shared declarations, for one frame, and keeps the error. Although
// setup is the second argument, it is placed before the statements. The closing wait parks the
// task, so a test can run more frames on m without repeating the script.
struct TextRun {
  explicit TextRun(const std::string& statements, const std::string& setup = "")
      : m(Sources{{"main.kts", kVariables + "*SYSTEM_START\n" + setup + statements +
                                   "\n  wait frames=1000\n"}}) {
    m.frame();
    error = m.take_error();
  }
  // Looks the name up in the declarations, since slots are found by id. An undeclared name throws,
  // so a typing error in a table fails the test. The reference is good only while this TextRun
  // lives.
  const VariableSlot& slot(const std::string& name) {
    for (const auto& v : m.program.declarations)
      if (v.name == name) return *m.script.variables.slot(v.id);
    throw std::runtime_error(name);
  }
  std::string text(const std::string& name) { return sjis_to_utf8(slot(name).texts.at(0)); }
  // Returns a copy, so the values may be taken from a temporary TextRun.
  std::vector<int64_t> integers(const std::string& name) { return slot(name).integers; }
  CommandMachine m;
  int error = 0;
};

// Positions count from 1 and a missing count means 0 characters. With three characters in k,
// first=2 count=2 gives the last two, first=4 lies past the end (120010), and first=3 count=2 runs
// past it (120020). Deleting has its own pair of errors, 120110 and 120120. Without dest the
// result goes back into the source.
TEST(TextCommand, EveryTextOperation) {
  // Plain upper and lower change single-byte letters only; the _all forms change two-byte letters
  // too. Narrowing splits ガ into ｶ and ﾞ. In the row with two operations, ｂ ends as B only because
  // narrowing comes first: upper alone would have left the two-byte letter as it was.
  const struct {
    const char* statement;
    const char* variable;  // and its text afterwards (UTF-8), unless an error is expected
    const char* expected;
    int error;
  } cases[] = {
      // Characters are counted the Shift-JIS way: a lead byte and its trail byte are one.
      {"text_op source=k dest=d extract=1 first=2 count=2", "d", "字テ", 0},
      {"text_op source=k extract=1 first=3 count=1", "k", "テ", 0},
      {"text_op source=k dest=d extract=1 first=1", "d", "", 0},
      {"text_op source=k dest=d extract=1 first=4 count=1", "d", "", 120010},
      {"text_op source=k dest=d extract=1 first=3 count=2", "d", "", 120020},
      {"text_op source=empty dest=d extract=1", "d", "", 120010},
      {"text_op source=s delete=1 first=1 count=1", "s", "bc", 0},
      {"text_op source=k dest=d delete=1 first=2 count=1", "d", "漢テ", 0},
      {"text_op source=s delete=1 first=5 count=1", "s", "", 120110},
      {"text_op source=s delete=1 first=2 count=3", "s", "", 120120},
      {"text_op source=n dest=d extract=1", "d", "", 108220},
      {"text_op source=s dest=n delete=1", "s", "", 108220},
      {"text_op source=mixed dest=d upper=1", "d", "AB ｶ漢ａ1", 0},
      {"text_op source=mixed dest=d upper_all=1", "d", "AB ｶ漢Ａ1", 0},
      {"text_op source=mixed dest=d lower=1", "d", "ab ｶ漢ａ1", 0},
      {"text_op source=wide dest=d lower_all=1", "d", "ａガ１　ｂ", 0},
      {"text_op source=mixed dest=d to_wide=1", "d", "ａＢ　カ漢ａ１", 0},
      {"text_op source=wide dest=d to_narrow=1", "d", "Aｶﾞ1 b", 0},
      {"text_op source=wide to_narrow=1 upper=1", "wide", "Aｶﾞ1 B", 0},  // one after the other
      {"text_op source=s dest=n to_wide=1", "s", "", 108220},
      // Conversions between a number and a text.
      {"text_op source=n dest=d convert=1", "d", "-12", 0},
      {"text_op source=r dest=d convert=1", "d", "2.500000", 0},
      {"text_op source=n dest=m convert=1", "d", "", 108200},
      {"text_op source=n dest=r convert=1", "d", "", 108200},
      {"text_op source=s convert=1", "d", "", 108200},
      {"text_op source=bad dest=m convert=1", "d", "", 108210},
  };
  for (const auto& c : cases) {
    // A new machine for each row, because several statements overwrite the variable they read.
    TextRun run(std::string("  ") + c.statement);
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(run.error, c.error);
    // A row that expects an error is checked by its number alone; its variable and text are not
    // used.
    if (c.error == 0) {
      EXPECT_EQ(run.text(c.variable), c.expected);
    }
  }
}

// The form of the text decides how it is read, and the destination then decides what is stored:
// "12.5" gives 12 in an integer and 12.5 in a real, and "0x1F" gives 1 * 16 + 15 = 31.
TEST(TextCommand, TextsBecomeNumbersByTheirForm) {
  TextRun run(
      "  text_op source=num dest=m convert=1\n"
      "  text_op source=num dest=q convert=1\n"
      "  text_op source=hex dest=n convert=1\n");
  EXPECT_EQ(run.error, 0);
  EXPECT_EQ(run.integers("m")[0], 12) << "12.5 goes through the real store";
  EXPECT_DOUBLE_EQ(run.slot("q").reals[0], 12.5);
  EXPECT_EQ(run.integers("n")[0], 31);
}

TEST(ArrayCommand, ResizeInsertRemoveAndTheirRefusals) {
  // The size goes from 3 to 3 + 5 = 8; the old elements stay in place and the new ones are 0.
  TextRun resized("  text_op source=a resize+=5\n", "  a[0] = 1\n  a[2] = 3\n");
  EXPECT_EQ(resized.error, 0);
  EXPECT_EQ(resized.integers("a"), (std::vector<int64_t>{1, 0, 3, 0, 0, 0, 0, 0}));
  // Dividing by 0 leaves 3 elements, and taking 1 away leaves 2.
  TextRun shrunk("  text_op source=a resize/=0\n  text_op source=a resize-=1\n");
  EXPECT_EQ(shrunk.integers("a").size(), 2u) << "a divisor of 0 keeps the size";

  const std::string filled = "  a[0] = 1\n  a[1] = 2\n  a[2] = 3\n";
  // Insert and remove keep the size: inserting at 0 pushes the 3 off the end, and removing at 0
  // moves the rest down and fills the last place with 0.
  EXPECT_EQ(TextRun("  text_op source=a insert=0\n", filled).integers("a"),
            (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(TextRun("  text_op source=a remove=0\n", filled).integers("a"),
            (std::vector<int64_t>{2, 3, 0}));
  EXPECT_EQ(TextRun("  text_op source=a insert=3\n", filled).integers("a"),
            (std::vector<int64_t>{1, 2, 3}))
      << "an index outside the array changes nothing";

  // Refused with a message box: the command ends the turn, the run goes on, nothing changes.
  for (const char* s : {"text_op source=grid resize=4", "text_op source=grid insert=0",
                        "text_op source=grid remove=0", "text_op source=a resize=0",
                        "text_op source=a resize-=3"}) {
    // The grid is refused for having two dimensions, and a for sizes that would come to 0, as 3 -
    // 3 does. The assignment to m after the command shows whether the turn went on.
    TextRun run(std::string("  ") + s + "\n  m = 1\n");
    SCOPED_TRACE(s);
    EXPECT_EQ(run.error, 0);
    EXPECT_FALSE(run.m.state.stop.load());
    EXPECT_EQ(run.integers("m")[0], 0) << "the turn ended at the command";
    run.m.frame();
    EXPECT_EQ(run.integers("m")[0], 1) << "and the task goes on next frame";
    EXPECT_EQ(run.slot("grid").element_count, 6);
    EXPECT_EQ(run.slot("a").element_count, 3);
  }
}

TEST(ArrayCommand, ResetSetsTheSelectedGlobalsBackToTheirDeclaredValues) {
  CommandMachine m(Sources{{"main.kts",
                            "global int g1 = 5 attribute=2\n"
                            "global int g2 = 6 attribute=1\n"
                            "global text t2 = \"start\" attribute=2\n"
                            "global real list[2] = 1.5 attribute=2\n"
                            "*SYSTEM_START\n"
                            "  g1 = 9\n  g2 = 9\n  t2 = \"changed\"\n"
                            "  text_op source=list resize=5\n"
                            "  text_op source=g1 reset=1 reset_int2=1 reset_real2=1\n"
                            "  wait frames=1000\n"}});
  // source names g1, yet list is reset as well: the variables are picked by type and attribute,
  // here integers and reals with attribute 2. The script resizes list to 5 first, so the reset has
  // to restore its size too.
  m.frame();
  EXPECT_EQ(m.take_error(), 0);
  EXPECT_EQ(m.integer("g1"), 5);
  EXPECT_EQ(m.integer("g2"), 9) << "attribute 1 was not selected";
  EXPECT_EQ(m.text("t2"), "changed") << "texts were not selected";
  const VariableSlot* list = nullptr;
  for (const auto& d : m.program.declarations)
    if (d.name == "list") list = m.script.variables.slot(d.id);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->reals, (std::vector<double>{1.5, 1.5})) << "declared size and value again";
}

TEST(VariableInfoCommand, AnswersAboutAVariable) {
  // An empty text has no character width and gives an error, but its character code is 0. Lengths
  // count characters, so mixed is 7 although it takes 9 bytes. A dimension that grid does not have
  // reports size 0. Character codes put the lead byte first, as in 0x8ABF for 漢.
  const struct {
    const char* statement;
    int64_t value;
    int error;
  } cases[] = {
      {"variable_info variable=k out=m type=1", 3, 0},
      {"variable_info variable=r out=m type=1", 2, 0},
      {"variable_info variable=k out=m char_width=1", 2, 0},
      {"variable_info variable=s out=m char_width=1", 1, 0},
      {"variable_info variable=empty out=m char_width=1", 0, 101450},
      {"variable_info variable=grid out=m dimensions=1", 2, 0},
      {"variable_info variable=grid out=m size2=1", 3, 0},
      {"variable_info variable=grid out=m size3=1", 0, 0},
      {"variable_info variable=mixed out=m length=1", 7, 0},
      {"variable_info variable=n out=m length=1", 0, 108220},
      {"variable_info variable=k out=m char_code=1", 0x8ABF, 0},
      {"variable_info variable=s out=m char_code=1", 'a', 0},
      {"variable_info variable=empty out=m char_code=1", 0, 0},
      {"variable_info variable=a out=m find=1 find_int=7", 1, 0},
      {"variable_info variable=a out=m find=1 find_int=7 from=2", -1, 0},
      {"variable_info variable=words out=m find=1 find_text=\"b\"", 0, 0},
      {"variable_info variable=words out=m smallest=1", 1, 0},
      {"variable_info variable=words out=m smallest=1 from=2", 3, 0},
      {"variable_info variable=words out=m smallest=1 from=2 to=2", 2, 0},
      {"variable_info variable=a out=m smallest=1", 0, 108220},
  };
  // The words become b, a, c, a. The smallest is a, and of two equal ones the first counts, hence
  // index 1; from=2 leaves c and a, hence 3. With to=2 only c remains, so to is inclusive. In a
  // the 7 is at index 1, and a search from 2 finds nothing and answers -1.
  const std::string setup =
      "  a[1] = 7\n  words[0] = \"b\"\n  words[1] = \"a\"\n"
      "  words[2] = \"c\"\n  words[3] = \"a\"\n";
  for (const auto& c : cases) {
    TextRun run(std::string("  ") + c.statement, setup);
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(run.error, c.error);
    if (c.error == 0) {
      EXPECT_EQ(run.integers("m")[0], c.value);
    }
  }
}

TEST(TextFileCommand, LinesOfAPackedFileFillTheArray) {
  // Declared before the machine, so it is destroyed after it and the directory outlives the
  // machine that opened the pack.
  test::TempDir dir;
  // The three kinds of line end all occur, and the last line has none. The script asks with
  // another slash and other capitals, and both still find the entry.
  test::write_archive(
      dir.file("data.kpf"),
      {{"text\\lines.txt", "one\r\n" + utf8_to_sjis("二") + "\rthree\nfour", true}});
  CommandMachine m(
      Sources{{"main.kts",
               "global text lines[7] = \"x\"\n"
               "global text few[2] = \"x\"\n"
               "*SYSTEM_START\n"
               "  text_file_to_array file=\"text/LINES.txt\" lines=lines clear_message=1\n"
               "  text_file_to_array file=\"text/lines.txt\" lines=few\n"
               "  wait frames=1000\n"}});
  // The script reads the file in its first frame, so the directory and the packs must be ready
  // before frame() is called.
  m.files.set_game_dir(dir.path() + "/");
  PackListOptions o;
  o.game_dir = dir.path() + "/";
  ASSERT_EQ(m.files.packs().OpenPackList(o), 0);
  // Gives clear_message something to clear; without it the last check would hold even if the
  // option did nothing.
  ASSERT_EQ(m.message.append_value("shown"), MessageBuffer::Append::ok);
  m.frame();
  EXPECT_EQ(m.take_error(), 0);
  const VariableSlot* lines = nullptr;
  const VariableSlot* few = nullptr;
  for (const auto& d : m.program.declarations) {
    if (d.name == "lines") lines = m.script.variables.slot(d.id);
    if (d.name == "few") few = m.script.variables.slot(d.id);
  }
  // Each line ends in a single \r whatever ended it in the file, and the last one gets it too. Of
  // the seven elements four hold lines, the next two are emptied and the last keeps its old "x".
  EXPECT_EQ(lines->texts, (std::vector<std::string>{"one\r", utf8_to_sjis("二") + "\r", "three\r",
                                                    "four\r", "", "", "x"}));
  // An array shorter than the file takes the first lines and drops the rest without an error.
  EXPECT_EQ(few->texts, (std::vector<std::string>{"one\r", utf8_to_sjis("二") + "\r"}));
  EXPECT_EQ(m.message.text(), "") << "clear_message=1 empties the message buffer at once";
}

TEST(TextFileCommand, AMissingFileIsReported) {
  CommandMachine m(Sources{{"main.kts",
                            "global text lines[2] = \"x\"\n"
                            "*SYSTEM_START\n"
                            "  text_file_to_array file=\"none.txt\" lines=lines\n"
                            "  wait frames=1000\n"}});
  m.frame();
  EXPECT_EQ(m.take_error(), 104060);
}

// ヴ and パ become two single-byte characters each, a base and its mark, so narrowing can add
// characters. Greek and Cyrillic need separate handling of case: in Shift-JIS, Α to α is a step of
// 0x20, Б to б one of 0x30 and Я to я one of 0x31, as the small Cyrillic letters skip the trail
// byte 0x7F.
TEST(ShiftJisText, CharactersAndWidths) {
  const std::string k = utf8_to_sjis("漢a字");
  EXPECT_EQ(sjis_char_count(k), 3u);
  EXPECT_EQ(sjis_char_count(k.substr(0, 1)), 1u) << "a lone lead byte at the end";
  EXPECT_EQ(sjis_to_two_byte("~\\\""), utf8_to_sjis("～＼＂"));
  EXPECT_EQ(sjis_to_single_byte(utf8_to_sjis("ヴパ。")), utf8_to_sjis("ｳﾞﾊﾟ｡"));
  EXPECT_EQ(sjis_lower(utf8_to_sjis("ΑБЁЯ"), true), utf8_to_sjis("αбёя"));
  EXPECT_EQ(sjis_upper(utf8_to_sjis("αбёя"), true), utf8_to_sjis("ΑБЁЯ"));
}

}  // namespace
}  // namespace kestro

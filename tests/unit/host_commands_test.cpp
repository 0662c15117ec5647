/*
 * Checks the script commands that reach the host, in two layers. The first tests call the field
 * splitter, tokeniser, path rule and registry store directly with tables of inputs. The later ones
 * go through HostRun, which wraps a few statements in a script, runs one frame and then lets the
 * test read back script variables, files on disk, shown boxes and recorded program starts. Files,
 * links and queued dialog answers therefore have to be in place before run(), because the
 * statements execute there and not when HostRun is built.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "host/csv_fields.h"
#include "host/host_paths.h"
#include "host/name_list.h"
#include "host/registry_store.h"
#include "host/tokeniser.h"
#include "platform/headless/headless_platform.h"
#include "tests/support/command_machine.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

using test::CommandMachine;
using test::TempDir;
using Sources = std::map<std::string, std::string>;

// Reads bytes without line-end translation, so "\r\n" can be compared exactly. A file that can't
// be opened gives an empty string and no error of its own.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// --- comma-separated fields -----------------------------------------------------------------

TEST(CsvFields, SplitsByTheFieldRules) {
  // Quotes stay in the field text, and commas inside single or double quotes do not split. In the
  // third case the comma ends "x", the "\n" ends an empty field, the tab before "y" is dropped,
  // the lone "\r" ends "y" and "\r\n" ends "z". A final line break adds no empty field after it.
  const struct {
    std::string text;
    std::vector<std::string> fields;
  } cases[] = {
      {"a, \"b,c\",'d,e'\r\n", {"a", "\"b,c\"", "'d,e'"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"x,\n\ty\rz\r\n", {"x", "", "y", "z"}},
      // A line break closes an open double quote.
      {"\"a,b\r\nc,d\r\n", {"\"a,b", "c", "d"}},
      // The trail byte of ソ is 0x5C and of 表 0x5C too; a two-byte character is never split.
      {utf8_to_sjis("表,ソ\r\n"), {utf8_to_sjis("表"), utf8_to_sjis("ソ")}},
  };
  for (const auto& c : cases) EXPECT_EQ(host::csv_fields(c.text), c.fields) << c.text;
}

// The count is not the length of csv_fields(). "a\r\n\r\nb\r\n" splits into three fields but
// counts 2, as the empty line adds nothing, and "a,b,c" counts 2 because no line end follows "c".
// Do not replace one function by the other.
TEST(CsvFields, CountsAsTheCountCommandAlwaysHas) {
  const struct {
    const char* text;
    int64_t count;
  } cases[] = {
      {"a,b,c\r\n", 3},      {"a,b,c", 2},           {",a\r\n", 3}, {"a,\r\n", 1},
      {"a\r\n\r\nb\r\n", 2}, {"  \r\na,'x,y'\n", 2}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(host::csv_field_count(c.text), c.count) << c.text;
}

// --- tokeniser --------------------------------------------------------------------------------

struct Token {
  std::string text;
  int code;
  // Lets EXPECT_EQ compare whole vectors of tokens, text and code together.
  bool operator==(const Token&) const = default;
};
// Keeps just the writes that carry a code. A closed block comment is written without one, so it
// drops out here and has to be checked through t.writes.
std::vector<Token> counted(const host::Tokens& t) {
  std::vector<Token> out;
  for (const auto& w : t.writes)
    if (w.code) out.push_back({w.text, *w.code});
  return out;
}

// A word is written when something ends it: "abc" alone yields no token, while "abc" followed by a
// blank would. A semicolon ends a word without becoming a token, a line comment turns into "\r"
// with code 0, and a quote that never closes is dropped. There is no "-=" token, so "-=1 " gives
// "-" as a word with code 32 and then "=" with code 16.
TEST(Tokeniser, SplitsByTheTokenTable) {
  const struct {
    std::string text;
    std::vector<Token> tokens;
  } cases[] = {
      {"x+=1;\r", {{"x", 32}, {"+=", 12}, {"1", 32}, {"\r", 16}}},
      {"abc", {}},
      {"x //c", {{"x", 32}, {"\r", 0}}},
      {"a++ b*=c /=d(e,f)@$\\ ",
       {{"a", 32},
        {"++", 11},
        {"b", 32},
        {"*=", 14},
        {"c", 32},
        {"/=", 15},
        {"d", 32},
        {"(", 52},
        {"e", 32},
        {",", 54},
        {"f", 32},
        {")", 53},
        {"@", 55},
        {"$", 56},
        {"\\", 51}}},
      {"#=#x=", {{"#", 57}, {"#", 57}, {"x", 32}, {"=", 16}}},
      {"-=1 ", {{"-", 32}, {"=", 16}, {"1", 32}}},
      {"a/b.c ", {{"a/b.c", 32}}},
      {"\"s t\"x \"open", {{"\"s t\"", 31}, {"x", 32}}},
      {utf8_to_sjis("表x ｶ"), {{utf8_to_sjis("表x"), 32}, {utf8_to_sjis("ｶ"), 16}}},
  };
  for (const auto& c : cases) {
    // The second argument is the comment flag from the previous call; 0 means that the text does
    // not begin inside a block comment.
    const host::Tokens t = host::tokenise_text(c.text, 0);
    EXPECT_EQ(counted(t), c.tokens) << c.text;
    EXPECT_EQ(t.count, int64_t(c.tokens.size())) << c.text;
    EXPECT_EQ(t.comment_flag, 0) << c.text;
  }
}

TEST(Tokeniser, CarriesBlockCommentsAcrossCalls) {
  // A comment that closes is written at the next position without counting.
  host::Tokens t = host::tokenise_text("a /* b */ c ", 0);
  // Three writes but a count of 2: the comment goes to position 1 without advancing it, so "c" is
  // written to position 1 as well and replaces it for a caller that stores by position.
  ASSERT_EQ(t.writes.size(), 3u);
  EXPECT_EQ(t.writes[1].text, "/* b */");
  EXPECT_FALSE(t.writes[1].code);
  EXPECT_EQ(t.writes[1].position, 1);
  EXPECT_EQ(t.writes[2].position, 1);
  EXPECT_EQ(t.count, 2);

  // An unclosed block comment ends the text like a line comment, with "\r" and code 0, and sets
  // the flag to 1 so that the next call can go on inside it.
  t = host::tokenise_text("x /* open\r", 0);
  EXPECT_EQ(counted(t), (std::vector<Token>{{"x", 32}, {"\r", 0}}));
  EXPECT_EQ(t.comment_flag, 1);
  // Begun inside a comment that does not end: the flag comes back as given.
  EXPECT_EQ(host::tokenise_text("still inside", 7).comment_flag, 7);
  t = host::tokenise_text("end */y ", 7);
  EXPECT_EQ(t.writes[0].text, "end */");
  EXPECT_EQ(counted(t), (std::vector<Token>{{"y", 32}}));
  EXPECT_EQ(t.comment_flag, 0);
  // "/*/" opens and closes at once.
  t = host::tokenise_text("/*/z ", 0);
  EXPECT_EQ(t.writes[0].text, "/*/");
  EXPECT_EQ(t.comment_flag, 0);
}

// --- the host folder rule ---------------------------------------------------------------------

struct Folders {
  // Creates the four folders before the roots are set. The outside folder really exists but is not
  // passed to set_roots(), so a refusal can't be explained by a folder that isn't there.
  Folders() {
    mkdir(game().c_str(), 0755);
    mkdir(saves().c_str(), 0755);
    mkdir(docs().c_str(), 0755);
    mkdir(outside().c_str(), 0755);
    paths.set_roots(game() + "/", saves() + "/", docs() + "/");
  }
  std::string game() const { return dir.path() + "/game"; }
  std::string saves() const { return dir.path() + "/saves"; }
  std::string docs() const { return dir.path() + "/docs"; }
  std::string outside() const { return dir.path() + "/outside"; }
  // The path helpers above build on this folder, and they are called in the constructor body,
  // after the members have been made.
  TempDir dir;
  host::HostPaths paths;
};

// Relative names start at the game folder, and backslashes count as separators. What matters is
// where ".." ends up and not that it occurs: "data/../b.txt" stays in the game folder, while
// "data\\..\\..\\outside\\x" climbs one level too far and is refused. The data folder does not
// exist here, so resolving a name for writing does not require its parent.
TEST(HostPaths, KeepsNamesInsideTheThreeFolders) {
  Folders f;
  using Use = host::HostPaths::Use;
  const std::string g = f.game(), d = f.docs();
  const struct {
    std::string name;
    std::optional<std::string> path;
  } cases[] = {
      {"data\\a.txt", g + "/data/a.txt"},
      {"data/../b.txt", g + "/b.txt"},
      {"..\\outside\\x.txt", std::nullopt},
      {"data\\..\\..\\outside\\x", std::nullopt},
      {d + "/notes\\x.txt", d + "/notes/x.txt"},
      {f.outside() + "/x.txt", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"C:\\Windows\\win.ini", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(f.paths.resolve(c.name, Use::write), c.path) << c.name;
  // The root itself resolves to nothing for removal, so a script can't delete the whole game
  // folder by naming it.
  EXPECT_FALSE(f.paths.resolve(g, Use::remove)) << "a folder of the rule itself";
}

TEST(HostPaths, LinksDoNotLeadOut) {
  Folders f;
  using Use = host::HostPaths::Use;
  std::ofstream(f.outside() + "/secret.txt") << "s";
  // Asserted, because without the links the refusals below would no longer test links at all.
  ASSERT_EQ(symlink(f.outside().c_str(), (f.game() + "/out").c_str()), 0);
  ASSERT_EQ(symlink((f.outside() + "/secret.txt").c_str(), (f.game() + "/link.txt").c_str()), 0);
  EXPECT_FALSE(f.paths.resolve("out\\secret.txt", Use::read));
  // The target does not exist yet, so the refusal has to come from following the linked parent
  // folder, not from looking at the file.
  EXPECT_FALSE(f.paths.resolve("out\\new.txt", Use::write));
  EXPECT_FALSE(f.paths.resolve("link.txt", Use::read));
  EXPECT_FALSE(f.paths.resolve("link.txt", Use::write));
  // Removing takes the link itself, which lies inside.
  EXPECT_EQ(f.paths.resolve("link.txt", Use::remove), f.game() + "/link.txt");
}

// --- registry stand-in --------------------------------------------------------------------------

TEST(RegistryStore, ReadsTheFileAndTheSystemFacts) {
  TempDir dir;
  const std::string file = dir.file("registry.txt");
  // Each entry is key, value name, type and data, separated by tabs; "@" names the key's default
  // value, which is read with an empty name. The temporary stream is closed at the end of the
  // statement, so the file is complete before the store is made.
  std::ofstream(file)
      << "# the user's registry\n"
         "HKEY_CURRENT_USER\\Software\\Maker\\Game\tInstallDir\tREG_SZ\tC:\\Games\\x\n"
         "HKEY_CURRENT_USER\\Software\\Maker\\Game\t@\tREG_SZ\tdefault\n"
         "HKEY_CURRENT_USER\\Software\\Maker\\Game\tCount\tREG_DWORD\t0x102\n"
         "HKEY_CURRENT_USER\\Software\\Maker\\Game\\Sub\tName\tREG_SZ\t名前\n"
         "HKEY_LOCAL_MACHINE\\Software\\x\tBig\tREG_BINARY\t41 42 00 43\n";
  host::RegistryStore r(file);
  host::RegistryFacts facts;
  facts.documents_dir = "/home/u/Documents";
  // Knows a single family. The font query below joins three names with " & " and adds a suffix, so
  // it can succeed only if the store takes the value name apart and asks for the families one by
  // one.
  facts.font_file = [](std::string_view family) -> std::optional<std::string> {
    if (family == "MS PGothic") return std::string("ipagp.ttf");
    return std::nullopt;
  };
  r.set_facts(facts);
  // Keys and value names match without regard to case, and the next read shows that a trailing
  // backslash on the key is accepted.
  EXPECT_EQ(r.read("hkey_current_user\\software\\maker\\game", "installdir"), "C:\\Games\\x");
  EXPECT_EQ(r.read("HKEY_CURRENT_USER\\Software\\Maker\\Game\\", ""), "default");
  // A REG_DWORD comes back as its four bytes, lowest first: 0x102 is 02 01 00 00. The explicit
  // length is needed because a plain literal would stop at the first zero byte.
  EXPECT_EQ(r.read("HKEY_CURRENT_USER\\Software\\Maker\\Game", "Count"),
            std::string("\x02\x01\0\0", 4));
  // The file holds UTF-8, but texts are handed out in Shift-JIS, the encoding of script texts.
  EXPECT_EQ(r.read("HKEY_CURRENT_USER\\Software\\Maker\\Game\\Sub", "Name"), utf8_to_sjis("名前"));
  EXPECT_EQ(r.read("HKEY_LOCAL_MACHINE\\Software\\x", "Big"), std::string("AB\0C", 4));
  EXPECT_FALSE(r.read("HKEY_CURRENT_USER\\Software\\Maker\\Game", "Missing"));
  EXPECT_EQ(r.read("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                   "Shell Folders",
                   "Personal"),
            "/home/u/Documents");
  EXPECT_EQ(r.read("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                   "MS Gothic & MS PGothic & MS UI Gothic (TrueType)"),
            "ipagp.ttf");

  // A key with a subkey is not deleted; the value goes, the key stays.
  EXPECT_EQ(r.delete_value_and_key("HKEY_CURRENT_USER\\Software\\Maker\\Game", "Count"), -1);
  EXPECT_FALSE(r.read("HKEY_CURRENT_USER\\Software\\Maker\\Game", "Count"));
  EXPECT_TRUE(r.read("HKEY_CURRENT_USER\\Software\\Maker\\Game", "InstallDir"));
  EXPECT_EQ(r.delete_key("HKEY_CURRENT_USER\\Software\\Maker\\Game\\Sub"), 0);
  // With Sub gone the key no longer has a subkey, so the same call that returned -1 above now
  // removes the value and the key, and the key's default value goes with it.
  EXPECT_EQ(r.delete_value_and_key("HKEY_CURRENT_USER\\Software\\Maker\\Game", "InstallDir"), 0);
  EXPECT_FALSE(r.read("HKEY_CURRENT_USER\\Software\\Maker\\Game", ""));
  EXPECT_EQ(r.delete_value("HKEY_LOCAL_MACHINE\\Software\\x", "Nothing"), -1);
  // Deleting rewrites the file, and the user's comment lines have to survive that.
  EXPECT_NE(read_file(file).find("# the user's registry"), std::string::npos);
}

// --- the commands -------------------------------------------------------------------------------

// A command machine whose game folder, save folder and documents folder are fresh folders.
struct HostRun {
  // Puts the variables first, then the test's own declarations, then the statements under
  // *SYSTEM_START. The closing wait holds the script there after its statements instead of letting
  // it run off the end.
  explicit HostRun(const std::string& statements, const std::string& declarations = "")
      : m(Sources{{"main.kts", kVariables + declarations + "*SYSTEM_START\n" + statements +
                                   "\n  wait frames=1000\n"}}) {
    for (const char* d : {"/game", "/saves", "/docs"}) mkdir((dir.path() + d).c_str(), 0755);
    m.files.set_game_dir(game() + "/");
    m.host.paths.set_roots(game() + "/", dir.path() + "/saves/", dir.path() + "/docs/");
    m.host.registry = host::RegistryStore(dir.file("registry.txt"));
    // Records the call and reports success without launching anything. The lambda captures this,
    // so a HostRun must not be copied or moved.
    m.host.start_program = [this](const std::vector<std::string>& argv, bool wait) {
      started.push_back(argv);
      waited.push_back(wait);
      return true;
    };
  }
  // One frame is enough for all the statements of these tests. Returns the machine's error code, 0
  // when there was none.
  int run() {
    m.frame();
    return m.take_error();
  }
  platform::HeadlessPlatform& platform() {
    return static_cast<platform::HeadlessPlatform&>(*m.platform);
  }
  std::string game() const { return dir.path() + "/game"; }
  // at() throws for an index past the array, which fails the test instead of reading stray memory.
  int64_t integer(const std::string& name, size_t i = 0) { return m.slot(name).integers.at(i); }
  std::string text(const std::string& name, size_t i = 0) { return m.slot(name).texts.at(i); }

  // Starting values such as -1 and "unchanged" let a test tell "not written" from "written as 0 or
  // empty". The variables ha, hb and hc mostly carry array handles taken with "#", and sometimes
  // plain numbers.
  static inline const std::string kVariables =
      "global int n = -1\n"
      "global real r = -1.0\n"
      "global text t = \"unchanged\"\n"
      "global text words[6] = \"\"\n"
      "global int codes[6] = -1\n"
      "global int ha = 0\n"
      "global int hb = 0\n"
      "global int hc = 0\n"
      "global int flag = 0\n"
      "global text ta = \"\"\n"
      "global text tb = \"\"\n";
  TempDir dir;
  CommandMachine m;
  std::vector<std::vector<std::string>> started;
  std::vector<bool> waited;
};

TEST(SystemCommand, SimpleOperationsAndTheArgumentConvention) {
  // Operation 1 gives 502 to an int and to a real target alike, while operation 99 leaves its
  // target alone. Operation 23 gets handles to both arrays and writes text lengths into codes:
  // "ab" gives 2, the empty text gives 0 and ends the walk, so "c" is never measured.
  HostRun run(
      "system_command operation=1 out=n\n"
      "system_command operation=1 out=r\n"
      "system_command operation=99 out=t\n"
      "words[0] = \"ab\"\n words[1] = \"\"\n words[2] = \"c\"\n"
      "ha = #words[0]\n hb = #codes[0]\n"
      "system_command operation=23 a=ha b=hb out=flag\n"
      "system_command operation=29 out=hc\n"
      "system_command operation=21031 out=tb\n");
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.integer("n"), 502);
  EXPECT_EQ(run.m.slot("r").reals.at(0), 502.0);
  EXPECT_EQ(run.text("t"), "unchanged");
  EXPECT_EQ(run.integer("codes", 0), 2);
  EXPECT_EQ(run.integer("codes", 1), 0);
  EXPECT_EQ(run.integer("codes", 2), -1) << "stops after the first empty text";
  EXPECT_EQ(run.integer("flag"), 1);
  EXPECT_EQ(run.integer("hc"), 0);
  EXPECT_EQ(run.text("tb"), "C:\\Windows");
}

TEST(SystemCommand, TokenisesIntoArraysThroughHandles) {
  // The handle in c points at the plain variable flag, which receives the comment flag. "x+=1;("
  // makes four tokens, since the semicolon is not stored, and codes[4] keeps its -1.
  HostRun run(
      "ta = \"x+=1;(\"\n"
      "ha = #words[0]\n hb = #codes[0]\n hc = #flag\n"
      "system_command operation=22 a=ha b=hb c=hc text_a=ta out=n\n");
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.integer("n"), 4);
  EXPECT_EQ(run.text("words", 0), "x");
  EXPECT_EQ(run.text("words", 1), "+=");
  EXPECT_EQ(run.text("words", 3), "(");
  EXPECT_EQ(run.integer("codes", 1), 12);
  EXPECT_EQ(run.integer("codes", 3), 52);
  EXPECT_EQ(run.integer("codes", 4), -1);
}

TEST(SystemCommand, WritesFilesUnderTheFolderRule) {
  // At the first write tb is still empty, so the file holds only the line end that the operation
  // adds. The second write climbs out of the game folder and must raise the error without creating
  // a file.
  HostRun run(
      "ta = \"sub/one.txt\"\n"
      "system_command operation=15 text_a=ta text_b=tb\n"
      "ta = \"../escape.txt\"\n tb = \"no\"\n"
      "system_command operation=15 text_a=ta text_b=tb\n");
  mkdir((run.game() + "/sub").c_str(), 0755);
  EXPECT_EQ(run.run(), host::kErrorPathOutside);
  EXPECT_EQ(read_file(run.game() + "/sub/one.txt"), "\r\n");
  EXPECT_NE(access((run.dir.path() + "/escape.txt").c_str(), F_OK), 0);
}

TEST(SystemCommand, ListsAFolderIntoTheFileList) {
  // The filter "PNG" also matches "b.png", so case does not count. Folders are listed with a
  // trailing slash even though they don't match the filter, and names come out sorted rather than
  // in order of creation.
  HostRun run(
      "ta = \"list\"\n tb = \"PNG\"\n ha = 1\n"
      "system_command operation=21 a=ha text_a=ta text_b=tb out=n\n");
  mkdir((run.game() + "/list").c_str(), 0755);
  mkdir((run.game() + "/list/folder").c_str(), 0755);
  for (const char* f : {"/list/b.png", "/list/a.PNG", "/list/c.jpg"})
    std::ofstream(run.game() + f) << "x";
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.m.input.dropped_files(), (std::vector<std::string>{"a.PNG", "b.png", "folder/"}));
}

// A listing stops at 8192 names with its message and keeps what it has.
TEST(SystemCommand, AListingStopsAtTheLimit) {
  HostRun run(
      "ta = \"many\"\n"
      "system_command operation=21 text_a=ta out=n\n");
  mkdir((run.game() + "/many").c_str(), 0755);
  // Ten files more than the limit, so the listing has to be cut short; the box must then appear
  // exactly once.
  for (size_t i = 0; i < host::kNameListLimit + 10; ++i)
    std::ofstream(run.game() + "/many/f" + std::to_string(i) + ".txt");
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.m.input.dropped_files().size(), host::kNameListLimit);
  EXPECT_EQ(run.platform().shown_boxes(),
            (std::vector<std::string>{"リストが 8192 個に達しました. 取得を中断します。"}));
}

TEST(SystemCommand, DialogsAndTheDebugLogInAHeadlessRun) {
  HostRun run(
      "ta = \"first\"\n"
      "system_command operation=10201 text_a=ta out=n\n"
      "system_command operation=10205 out=t\n"
      "system_command operation=10201 text_a=ta out=hc\n"
      "system_command operation=10205 out=tb\n"
      "system_command operation=26 text_a=ta out=words[0]\n"
      "system_command operation=21000 text_a=ta out=words[1]\n"
      "ta = \"log line\"\n"
      "system_command operation=52 text_a=ta\n");
  // Without this the log line would not land in this test's own game folder, where it is read
  // back.
  run.m.debug_log.set_game_dir(run.game() + "/");
  // Answers are used in the order they are queued: "edited" for the first entry box, a cancel for
  // the second, the path for operation 26. Operation 21000 finds none left, which counts as a
  // cancel.
  run.platform().add_text_answer("edited");
  run.platform().add_text_answer(std::nullopt);
  run.platform().add_text_answer("/home/u/pic.png");
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.integer("n"), 1);
  EXPECT_EQ(run.text("t"), "edited");
  EXPECT_EQ(run.integer("hc"), 0);
  EXPECT_EQ(run.text("tb"), "edited") << "a cancel keeps the last text";
  EXPECT_EQ(run.text("words", 0), "/home/u/pic.png");
  EXPECT_EQ(run.text("words", 1), "") << "answers ran out: cancelled";
  EXPECT_NE(read_file(run.game() + "/debuglog.txt").find("log line"), std::string::npos);
}

TEST(SystemCommand, TheTextEntryBoxAndThePauseOfTheRun) {
  HostRun run(
      "ta = \"初め\"\n ha = 10\n hb = 20\n hc = 200\n flag = 24\n"
      "system_command operation=10102 text_a=ta a=ha b=hb c=hc d=flag\n"
      "system_command operation=10105 out=words[0]\n"
      "ta = \"次\"\n system_command operation=10104 text_a=ta\n"
      "system_command operation=20005\n"
      "system_command operation=10105 out=words[1]\n"
      "system_command operation=10103\n"
      "system_command operation=10105 out=words[2]\n"
      "system_command operation=20011\n"
      "system_command operation=20013\n");
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(sjis_to_utf8(run.text("words", 0)), "初め");
  EXPECT_EQ(sjis_to_utf8(run.text("words", 1)), "次");
  EXPECT_EQ(run.text("words", 2), "") << "closed";
  EXPECT_FALSE(run.m.entry_box.exists());
  EXPECT_EQ(run.m.state.caption_drag_pause.load(), 1);
  // The time from pause to resume is left out of the paused-time count the timers read.
  EXPECT_TRUE(run.m.dispatch.run_paused());
  const uint64_t before = run.m.dispatch.paused_time_ms();
  const uint32_t paused_in_frame = run.m.platform->now_ms();  // the pause began in that frame
  run.m.platform->sleep_ms(250);
  run.m.dispatch.resume_run();
  EXPECT_GE(run.m.dispatch.paused_time_ms() - before, 250u);
  // The pause began during the frame, some time before the first count was read, so the added time
  // may exceed the sleep by at most the clock's value then. If now_ms() were 16, any growth from
  // 250 to 266 would pass.
  EXPECT_LE(run.m.dispatch.paused_time_ms() - before, 250u + paused_in_frame);
  EXPECT_FALSE(run.m.dispatch.run_paused());
}

TEST(SystemCommand, OpensOnlyWebAndFileAddresses) {
  // The second text is no address: it starts nothing, and it raises no error either.
  HostRun run(
      "ta = \"https://example.org/\"\n system_command operation=120 text_a=ta\n"
      "ta = \"rm -rf x\"\n system_command operation=120 text_a=ta\n");
  EXPECT_EQ(run.run(), 0);
  ASSERT_EQ(run.started.size(), 1u);
  EXPECT_EQ(run.started[0], (std::vector<std::string>{"xdg-open", "https://example.org/"}));
}

TEST(RegistryCommand, ReadsThroughTheRootPrefixes) {
  // Root names are accepted with forward slashes, but the short form HKLM is not known. An unfound
  // value still writes to its target, turning r from -1 into 0, whereas a text found for the
  // number n leaves it at -1.
  HostRun run(
      "ta = \"HKEY_LOCAL_MACHINE/Software/x\"\n tb = \"Dir\"\n"
      "registry_read key=ta name=tb out=t\n"
      "registry_read key=ta name=tb out=n\n"
      "ta = \"HKLM\\\\Software\\\\x\"\n registry_read key=ta name=tb out=words[0]\n"
      "ta = \"HKEY_LOCAL_MACHINE/Software/x\"\n tb = \"Big\"\n registry_read key=ta name=tb "
      "out=words[1]\n"
      "tb = \"Missing\"\n registry_read key=ta name=tb out=r\n");
  // Written after HostRun has already made its RegistryStore, so this relies on the store reading
  // the file later than its construction.
  std::ofstream(run.dir.file("registry.txt"))
      << "HKEY_LOCAL_MACHINE\\Software\\x\tDir\tREG_SZ\tC:\\Games\n"
      << "HKEY_LOCAL_MACHINE\\Software\\x\tBig\tREG_SZ\t" << std::string(2000, 'b') << "\n";
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.text("t"), "C:\\Games");
  EXPECT_EQ(run.integer("n"), -1) << "a number target keeps its value";
  EXPECT_EQ(run.text("words", 0), "") << "no known root: nothing happens";
  EXPECT_EQ(run.text("words", 1), "") << "longer than 1024 bytes";
  EXPECT_EQ(run.m.slot("r").reals.at(0), 0.0);
}

TEST(HostCommands, CommaSeparatedFilesFromTheGameFolder) {
  // "Data/Table.csv" finds data/table.csv because the command lowers the name. The count is 3
  // where the read gives five fields: the empty line is not counted, and neither is "z", which has
  // no line end.
  HostRun run(
      "csv_read file=\"Data/Table.csv\" out=words[]\n"
      "csv_count file=\"data/table.csv\" switch=1 out=n\n"
      "csv_count file=\"data/table.csv\" out=hc\n"
      "csv_read file=\"../outside.csv\" out=words[]\n");
  mkdir((run.game() + "/data").c_str(), 0755);
  std::ofstream(run.game() + "/data/table.csv") << "a, \"b,c\",'d,e'\r\n\r\nz";
  EXPECT_EQ(run.run(), host::kErrorPathOutside);
  EXPECT_EQ(run.text("words", 0), "a");
  EXPECT_EQ(run.text("words", 1), "\"b,c\"");
  EXPECT_EQ(run.text("words", 2), "'d,e'");
  EXPECT_EQ(run.text("words", 3), "");
  EXPECT_EQ(run.text("words", 4), "z");
  EXPECT_EQ(run.integer("n"), 3);
  EXPECT_EQ(run.integer("hc"), 0) << "without the switch nothing is counted";
}

TEST(HostCommands, MessageBoxButtonsAndResults) {
  HostRun run(
      "message_box caption=\"c\" message=\"m\" ok_cancel=1 yes_no_cancel=1 out_number=n\n"
      "message_box message=\"m\" yes_no=1 ok_cancel=1 out_number=hc\n"
      "message_box message=\"m\" ok_cancel=1 out_number=ha\n"
      "message_box message=\"m\" suppress=1 out_number=hb\n"
      "message_box message=\"m\" input=1 default_text=\"d\" out_text=t out_number=flag\n");
  // Cancel can only be the third button of the Yes/No/Cancel box; "yes" does not fit
  // an OK/Cancel box and is passed over.
  for (auto a : {platform::BoxAnswer::cancel, platform::BoxAnswer::no, platform::BoxAnswer::yes,
                 platform::BoxAnswer::ok})
    run.platform().add_answer(a);
  run.platform().add_text_answer("typed");
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.integer("n"), 3);
  EXPECT_EQ(run.integer("hc"), 2);
  EXPECT_EQ(run.integer("ha"), 1);
  EXPECT_EQ(run.integer("hb"), 0);
  EXPECT_EQ(run.text("t"), "typed");
  EXPECT_EQ(run.integer("flag"), 1);
  EXPECT_EQ(run.m.state.modal_box.load(), 0);
}

TEST(HostCommands, ClipboardRoundTripInShiftJis) {
  // The clipboard holds UTF-8 while script texts are Shift-JIS, so both commands have to convert;
  // comparing each side in its own encoding shows both conversions.
  HostRun run(
      "clipboard_set switch=1 text=\"表示\"\n"
      "clipboard_get switch=1 out=t\n");
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.platform().clipboard_text(), "表示");
  EXPECT_EQ(run.text("t"), utf8_to_sjis("表示"));
}

// Folder creation alone makes every level of the folder path; a path outside is refused.
TEST(HostCommands, FolderCreationAlone) {
  HostRun run(
      "file_op folder=\"One/Two/Three\" create_folder=1\n"
      "file_op folder=\"../Out\" create_folder=1\n");
  EXPECT_EQ(run.run(), host::kErrorPathOutside);
  struct stat st {};
  EXPECT_EQ(stat((run.game() + "/one/two/three").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Tests the lower-case spelling, since folder names are lowered before use: "One/Two/Three"
  // above became one/two/three.
  EXPECT_NE(access((run.dir.path() + "/out").c_str(), F_OK), 0);
}

TEST(HostCommands, FileOperationsInTheirOrder) {
  // The first statement needs its folder made before the copy, as "Made" does not exist yet. By
  // the last statement src.txt has been deleted, and the error is still the one for a path
  // outside.
  HostRun run(
      "file_op path=\"src.txt\" dest=\"Made/Copy.txt\" folder=\"Made\" create_folder=1 copy=1\n"
      "file_op path=\"src.txt\" delete=1\n"
      "file_op path=\"link.txt\" delete=1\n"
      "file_op path=\"tool.sh\" program_args=\"a \\\"b c\\\"\" run_wait=1\n"
      "file_op path=\"https://example.org/x\" open=1\n"
      "file_op path=\"x\" cache_group=5\n"
      "file_op path=\"src.txt\" dest=\"/tmp/x\" copy=1\n");
  std::ofstream(run.game() + "/src.txt") << "data";
  std::ofstream(run.dir.path() + "/outside.txt") << "keep";
  ASSERT_EQ(symlink((run.dir.path() + "/outside.txt").c_str(), (run.game() + "/link.txt").c_str()),
            0);
  std::ofstream(run.game() + "/tool.sh") << "#!/bin/sh\n";
  chmod((run.game() + "/tool.sh").c_str(), 0755);
  EXPECT_EQ(run.run(), host::kErrorPathOutside) << "the copy to /tmp is refused";
  EXPECT_EQ(read_file(run.game() + "/made/copy.txt"), "data");
  EXPECT_NE(access((run.game() + "/src.txt").c_str(), F_OK), 0);
  EXPECT_EQ(read_file(run.dir.path() + "/outside.txt"), "keep") << "the link went, not its file";
  ASSERT_EQ(run.started.size(), 2u);
  // The argument text is split at blanks, with quotes grouping words and then dropped: a "b c"
  // becomes two arguments. run_wait=1 shows up as the wait flag, while opening an address does not
  // wait.
  EXPECT_EQ(run.started[0], (std::vector<std::string>{run.game() + "/tool.sh", "a", "b c"}));
  EXPECT_TRUE(run.waited[0]);
  EXPECT_EQ(run.started[1], (std::vector<std::string>{"xdg-open", "https://example.org/x"}));
  EXPECT_FALSE(run.waited[1]);
}

TEST(HostCommands, FileQueries) {
  // Only image= tries extensions, so "pics/bg" exists as an image but not as a file. The size is
  // the five bytes of "12345", and asking for the program of a .png overwrites "unchanged" with an
  // empty text.
  HostRun run(
      "file_query image=\"pics/bg\" exists=1 out=n\n"
      "file_query file=\"pics/bg\" exists=1 out=hc\n"
      "file_query folder=\"pics\" exists=1 out=r\n"
      "file_query file=\"pics/bg.png\" size=1 out=ha\n"
      "file_query file=\"pics/bg.png\" program=1 out=t\n");
  mkdir((run.game() + "/pics").c_str(), 0755);
  std::ofstream(run.game() + "/pics/bg.png") << "12345";
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.integer("n"), 1) << "completed with a priority extension";
  EXPECT_EQ(run.integer("hc"), 0);
  EXPECT_EQ(run.m.slot("r").reals.at(0), 1.0);
  EXPECT_EQ(run.integer("ha"), 5);
  EXPECT_EQ(run.text("t"), "");
}

}  // namespace
}  // namespace kestro

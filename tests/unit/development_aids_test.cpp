// The author's aids: the English set of the engine's texts, the error dialog, the editor jump,
// the debug log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/english_texts.h"
#include "base/errors.h"
#include "base/sjis.h"
#include "host/debug_log.h"
#include "host/editor_jump.h"
#include "host/error_dialog.h"
#include "shell/engine.h"
#include "tests/support/script_fixture.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

// A missing file reads as an empty string, so the caller's comparison fails and prints what was
// expected. Binary mode keeps line ends and Shift-JIS bytes as they are.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(EnglishTexts, MatchesTheJapaneseFormatAndCarriesTheArguments) {
  struct Case {
    const char* japanese;
    const char* english;  // nullptr: no English text (left as it is)
  } cases[] = {
      {"[ktbin\\a.kbn]ファイルが\n存在しません。",
       "The file [ktbin\\a.kbn]\ndoes not exist. Check the name in the script and the game "
       "folder."},
      {"ＣＧサイズが大きすぎます。X=9000, Y=-3", "The picture is too large. X=9000, Y=-3"},
      // "\r\n" in the shown text and "\n" in the table are the same break.
      {"CURSOR ERR.\r\nレイヤサイズが 32x32 ではありません。",
       "CURSOR ERR.\nThe layer is not 32x32 pixels."},
      // A number conversion does not take text.
      {"ＣＧサイズが大きすぎます。X=abc, Y=1", nullptr},
      {"ゲーム独自のメッセージ", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.japanese);
    auto e = english_text(c.japanese);
    if (c.english)
      EXPECT_EQ(e.value_or("(none)"), c.english);
    else
      EXPECT_FALSE(e.has_value()) << *e;
  }
  // The text itself contains " and ", so stopping %s at the first one leaves "b and 5%" for the
  // number, which does not fit. The matcher has to go on and let %s take "a and b"; %% matches one
  // percent sign.
  EXPECT_EQ(match_format("%s and %d%%", "a and b and 5%"),
            (std::vector<std::string>{"a and b", "5"}));
}

TEST(EnglishTexts, ReporterShowsBuiltInTextsAndTheLocationInEnglish) {
  std::atomic<uint8_t> stop{0};
  ErrorReporter r(stop);
  r.set_language(MessageLanguage::english);
  r.set_location_source([] {
    return std::optional<ErrorLocation>(ErrorLocation{"scene\\main.kts", 12, true});
  });
  r.report_error_at(104060, false, {FormatArg("bg.png")});
  EXPECT_EQ(sjis_to_utf8(r.last_text()),
            "[File]\nscene/main.kts\n\n[Location]\nline 12\n\n[Message]\n\nThe file [bg.png]\ndoes "
            "not exist. Check the name in the script and the game folder.");
  // The report location keeps the name as the compiled data gives it (the editor jump uses it).
  EXPECT_EQ(r.location().file, "scene\\main.kts");
  r.set_language(MessageLanguage::japanese);
  r.report_error_at(104060, false, {FormatArg("bg.png")});
  EXPECT_NE(sjis_to_utf8(r.last_text()).find("[対象ファイル]\nscene/main.kts"), std::string::npos);
}

TEST(EditorJump, WindowsEditorsGetTheirOwnParameterText) {
  struct Case {
    const char* program;
    const char* want;
  } cases[] = {
      {"Sakura.EXE", " \"/g/a.kts\" -Y=12"},  // case does not matter
      {"apsaly.exe", " /j12 /g/a.kts"},
      {"EmEditor.exe", " \"/g/a.kts\" /l 12"},
      {"GinnieFE.exe", " \"/g/a.kts\" /r12"},
      {"JmEdit2.exe", " \"/g/a.kts\"/12"},
      {"MIW.exe", " \"/g/a.kts+12\""},
      {"QXW32.exe", " -J12 \"/g/a.kts\""},
      {"TeraPad.exe", " /jl=12 /g/a.kts"},
      {"whinny.exe", " \"/g/a.kts/12\""},
      {"hidemaru.exe", " /j12 \"/g/a.kts\""},
      {"notepad.exe", " /g/a.kts"},  // not in the table: the path alone
  };
  // Each expected text starts with a blank, so it can follow the program name directly. Quoting
  // and the place of the line number differ from editor to editor.
  for (const auto& c : cases)
    EXPECT_EQ(host::windows_editor_parameters(c.program, "/g/a.kts", 12), c.want) << c.program;
}

TEST(EditorJump, LinuxEditorsComeBeforeTheWindowsTable) {
  using V = std::vector<std::string>;
  struct Case {
    V editor;
    V want;
  } cases[] = {
      {{"code", "--wait"}, {"code", "--wait", "-g", "/g/a b.kts:7"}},
      {{"/usr/bin/codium"}, {"/usr/bin/codium", "-g", "/g/a b.kts:7"}},
      {{"vim"}, {"vim", "+7", "/g/a b.kts"}},
      {{"nvim"}, {"nvim", "+7", "/g/a b.kts"}},
      {{"nano"}, {"nano", "+7", "/g/a b.kts"}},
      {{"emacs"}, {"emacs", "+7", "/g/a b.kts"}},
      {{"gedit"}, {"gedit", "+7", "/g/a b.kts"}},
      {{"kate"}, {"kate", "-l", "7", "/g/a b.kts"}},
      {{"subl"}, {"subl", "/g/a b.kts:7"}},
      {{"wine", "sakura.exe"}, {"wine", "sakura.exe", "/g/a b.kts"}},  // the program is wine
      {{"/opt/sakura.exe"}, {"/opt/sakura.exe", "/g/a b.kts", "-Y=7"}},
      {{"mousepad"}, {"mousepad", "/g/a b.kts"}},
  };
  // The path has a blank in it and must stay one argument without added quotes, since these are
  // argument lists and not command lines. The last part of the first word decides the form, so
  // /usr/bin/codium counts as codium, while under wine the line number is left out.
  for (const auto& c : cases) EXPECT_EQ(host::editor_arguments(c.editor, "/g/a b.kts", 7), c.want);

  EXPECT_TRUE(host::runs_in_terminal("/usr/bin/vim"));
  EXPECT_FALSE(host::runs_in_terminal("gedit"));
  const V vim = {"vim", "+7", "a.kts"};
  auto only = [](const char* name) {
    return [name](const char* p) { return std::string(p) == name; };
  };
  // A terminal given by name is used even though the check, which knows only "none", does not find
  // it. With a null or empty name the check decides, and if it finds no terminal the command stays
  // unchanged.
  EXPECT_EQ(host::in_terminal(vim, "kitty", only("none")),
            (V{"kitty", "-e", "vim", "+7", "a.kts"}));
  EXPECT_EQ(host::in_terminal(vim, nullptr, only("gnome-terminal")),
            (V{"gnome-terminal", "--", "vim", "+7", "a.kts"}));
  EXPECT_EQ(host::in_terminal(vim, "", only("xterm")), (V{"xterm", "-e", "vim", "+7", "a.kts"}));
  EXPECT_EQ(host::in_terminal(vim, nullptr, only("none")), vim);
  // The placeholders %U and %f are dropped, and quotes keep a program path with a blank in one
  // word.
  EXPECT_EQ(host::desktop_exec_command("gedit %U"), V{"gedit"});
  EXPECT_EQ(host::desktop_exec_command("\"/opt/my editor/ed\" --new %f"),
            (V{"/opt/my editor/ed", "--new"}));
}

TEST(EditorJump, ScriptPathsStayInTheSourceFolder) {
  EXPECT_EQ(host::script_path("/g", "scene\\main.kts").value_or(""), "/g/scene/main.kts");
  EXPECT_EQ(host::script_path("/g/", "main.kts").value_or(""), "/g/main.kts");
  // Backslashes count as separators, so the steps out of /g must be noticed in this spelling too.
  EXPECT_FALSE(host::script_path("/g", "..\\..\\etc\\passwd"));
  EXPECT_FALSE(host::script_path("/g", "/etc/passwd"));
  EXPECT_FALSE(host::script_path("/g", ""));
}

TEST(ErrorDialog, TextFieldBufferAndButtons) {
  EXPECT_EQ(host::dialog_text_sjis("a\nb"), "a\r\nb");
  // 2047 bytes at most after the expansion, never half a two-byte character.
  const std::string long_text = std::string(2045, 'x') + "\n\x82\xa0";
  // The added \r fills the buffer: 2045 + 2 is 2047, which leaves no room for the character.
  EXPECT_EQ(host::dialog_text_sjis(long_text), std::string(2045, 'x') + "\r\n");
  // Here 2046 + 2 is 2048. Cutting at 2047 would keep the lead byte 0x82 alone, so the whole
  // character goes and one byte stays unused.
  EXPECT_EQ(host::dialog_text_sjis(std::string(2046, 'x') + "\x82\xa0"), std::string(2046, 'x'));

  struct Case {
    bool debug, file;
    std::vector<platform::BoxAnswer> answers;
    int edits;
  } cases[] = {
      {true,
       true,
       {platform::BoxAnswer::edit, platform::BoxAnswer::edit, platform::BoxAnswer::ok},
       2},
      {true, true, {}, 0},                            // no answer: closed, which is the exit button
      {false, true, {platform::BoxAnswer::edit}, 0},  // no edit button outside debug mode
      {true, false, {platform::BoxAnswer::edit}, 0},  // nor without a file
  };
  // An accepted edit answer runs the callback and leaves the dialog open for the next answer, so
  // the first case counts 2 before ok ends it.
  for (const auto& c : cases) {
    platform::HeadlessOptions h;
    h.quiet_boxes = true;
    h.answers = c.answers;
    auto p = platform::make_headless_platform(h);
    int edits = 0;
    host::show_error_dialog(*p, {"text", "KESTRO Debug Info.", c.debug, c.file}, [&] { ++edits; });
    EXPECT_EQ(edits, c.edits);
  }
}

TEST(DebugLog, FirstLineResetsAndWritesTheHeaderLaterLinesAppend) {
  test::TempDir dir;
  dir.write_text("debuglog.txt", "old run\n");
  std::tm t{};
  t.tm_year = 126;  // 2026
  t.tm_mon = 11;
  t.tm_mday = 4;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  // A fixed clock makes the header predictable. tm counts years from 1900 and months from 0, so
  // 126 and 11 come out as 26/12.
  host::DebugLog log(dir.path(), [t] { return t; });
  std::vector<std::string> warnings;
  auto warn = [&](const std::string& s) { warnings.push_back(sjis_to_utf8(s)); };
  log.write_line("first", warn);
  log.write_line("second", warn);
  const std::string rule =
      "//----------------------------------------------------------------------------";
  EXPECT_EQ(sjis_to_utf8(read_file(dir.file("debuglog.txt"))),
            rule + "\n//■26/12/04 time=09:05:07\n" + rule + "\nfirst\nsecond\n");
  EXPECT_TRUE(warnings.empty());

  // Past the allowance the warning goes to the log and to the person, once.
  log.append("other.txt", false, 0, "late", warn);
  // The line is still written, but the log object has to remember that it has already warned.
  log.append("other.txt", false, -5, "later", warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("log が 10MB を超えました。"), std::string::npos);
  EXPECT_NE(warnings[0].find("other.txt を削除"), std::string::npos);
  const std::string other = sjis_to_utf8(read_file(dir.file("other.txt")));
  EXPECT_EQ(other.rfind("late\nlog が", 0), 0u);  // no second header
  EXPECT_NE(other.find("later\n"), std::string::npos);

  // A link planted under the log's name is not followed.
  log.remove();
  // The name must be free first, since symlink does not replace a file. The target does not exist,
  // so a write that followed the link would create it and the stat below would succeed.
  ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("debuglog.txt").c_str()), 0);
  EXPECT_EQ(log.write_line("x"), 0);
  struct stat st;
  EXPECT_NE(stat(dir.file("target").c_str(), &st), 0);
}

// A script error in debug mode: the dialog's edit button starts the author's editor on the
// failing line of the source file.
TEST(ErrorDialog, EditButtonOpensTheFailingLineInTheEditor) {
  test::TestGame game;
  game.config.debug_mode = 1;
  game.program = test::assemble({{"main.kts", "*SYSTEM_START\n  nop51\n  return\n"}}, {"main.kts"});
  game.write_all();
  const std::string editor = game.dir.file("editor.sh");
  const std::string record = game.dir.file("editor-args.txt");
  // The script writes its arguments to a .tmp file and then renames it, so the record appears only
  // when complete; the wait below tests for nothing but its existence.
  game.dir.write_text("editor.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".tmp'\nmv '" +
                                       record + ".tmp' '" + record + "'\n");
  chmod(editor.c_str(), 0755);
  const char* old_visual = std::getenv("VISUAL");
  // setenv may invalidate the string getenv returned, so the text is copied first. Later
  // old_visual only tells whether the variable was set.
  const std::string saved = old_visual ? old_visual : "";
  setenv("VISUAL", (editor + " --flag").c_str(), 1);

  EngineOptions o;
  o.game_dir = game.dir.path();
  o.args = {"kestro", game.dir.path()};
  platform::HeadlessOptions h;
  h.quiet_boxes = true;
  h.answers = {platform::BoxAnswer::edit, platform::BoxAnswer::ok};
  Engine engine(std::move(o), platform::make_headless_platform(h));
  ASSERT_TRUE(engine.acquire_instance());
  ASSERT_TRUE(engine.startup());
  // Stops at the first frame that returns nonzero; the bound of 5 keeps a run that never fails
  // from hanging the test.
  for (int i = 0; i < 5 && engine.frame() == 0; ++i) {
  }
  engine.shutdown();
  if (old_visual)
    setenv("VISUAL", saved.c_str(), 1);
  else
    unsetenv("VISUAL");
  EXPECT_EQ(engine.errors.last_number(), 101300);
  // The editor is a separate process and may outlast shutdown, so the record is awaited for up to
  // about 200 x 25 ms, or 5 seconds.
  for (int i = 0; i < 200 && access(record.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(read_file(record), "--flag\n" + game.dir.path() + "/main.kts\n");
  // The report is in the debug log too.
  EXPECT_NE(read_file(game.dir.file("debuglog.txt")).find("main.kts:3: error 101300"),
            std::string::npos);
}

}  // namespace
}  // namespace kestro

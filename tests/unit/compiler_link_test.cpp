// The compiler link: the file sequence of the data block, the runtime's side against a stand-in
// compiler that misbehaves on request, and the choice of compiler for a game folder.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "gtest/gtest.h"
#include "host/compiler_link.h"
#include "host/compiler_link_protocol.h"
#include "host/development_run.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

using Bytes = std::vector<uint8_t>;

// Lengths go in low byte first. The cast to unsigned keeps the shifts well defined for negative
// values: -6 is written as FA FF FF FF.
void i32(Bytes& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void text(Bytes& b, std::string_view s) {
  b.insert(b.end(), s.begin(), s.end());
}
// One record with the lengths as given (they may lie).
Bytes record(int32_t name_length, std::string_view name, int32_t data_length,
             std::string_view data) {
  Bytes b;
  i32(b, name_length);
  text(b, name);
  i32(b, data_length);
  text(b, data);
  return b;
}
// Taking the left operand by value leaves the shared constants unchanged when cases are joined
// from them.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The explicit view length keeps the trailing NUL, which a view made from the bare literal would
// drop. The name length counts that NUL, so this record takes 4 + 6 + 4 + 3 = 17 bytes and the
// next one 4 + 3 + 4 + 0 = 11.
const Bytes kFirst = record(6, std::string_view("a.kbn\0", 6), 3, "xyz");
const Bytes kSecond = record(3, std::string_view("bb\0", 3), 0, "");

TEST(CompilerLink, ReadsTheFileSequence) {
  std::vector<MemoryFile> files;
  std::string error;
  // The 16 zero bytes after the second record are accepted as padding. Real bytes left over after
  // the last counted record are refused, as the damaged cases below show.
  ASSERT_TRUE(host::parse_file_sequence(kFirst + kSecond + Bytes(16, 0), 2, files, &error))
      << error;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "a.kbn");
  EXPECT_EQ(files[0].data, (Bytes{'x', 'y', 'z'}));
  EXPECT_EQ(files[1].name, "bb");
  EXPECT_TRUE(files[1].data.empty());
  // What the compiler side encodes reads back as it was.
  ASSERT_TRUE(host::parse_file_sequence(host::encode_file_sequence(files), 2, files, &error));
  EXPECT_EQ(files[0].data, (Bytes{'x', 'y', 'z'}));
  ASSERT_TRUE(host::parse_file_sequence(Bytes(16, 0), 0, files, &error)) << "an empty block";
  // The vector still held two files from the call before, so this also shows that parsing replaces
  // its contents and does not append.
  EXPECT_TRUE(files.empty());
}

TEST(CompilerLink, RefusesDamagedBlocks) {
  // Each case breaks one rule, and its text picks out the reason for the refusal. The two length
  // fields alone take 8 bytes per record, so 16 bytes hold at most two records, not 100. The cut
  // record keeps 12 bytes: the name length (4), the name (6) and only 2 of the 4 bytes of the data
  // length.
  const struct {
    const char* what;
    Bytes block;
    int32_t count;
    const char* says;
  } cases[] = {
      {"a count above the records", kFirst + kSecond, 3, "file 3 of 3"},
      {"a count below the records", kFirst + kSecond, 1, "count does not match"},
      {"a negative count", kFirst, -1, "negative"},
      {"a count the block cannot hold", Bytes(16, 0), 100, "cannot hold"},
      {"a negative name length", record(-6, "a.kbn", 0, ""), 1, "is negative"},
      {"a name running past the block", record(60, "a.kbn", 0, ""), 1, "past the end"},
      {"a negative data length", record(6, std::string_view("a.kbn\0", 6), -1, "") + Bytes(8, 0), 1,
       "is negative"},
      {"data running past the block", record(6, std::string_view("a.kbn\0", 6), 9, "xyz"), 1,
       "past the end"},
      {"a name without its NUL", record(5, "a.kbn", 0, ""), 1, "NUL"},
      {"a name with a NUL inside", record(6, std::string_view("a\0kbn\0", 6), 0, ""), 1, "NUL"},
      {"an empty name field", record(0, "", 0, "") + Bytes(8, 0), 1, "NUL"},
      {"a record cut before its data length", Bytes(kFirst.begin(), kFirst.begin() + 12), 1,
       "data length runs past"},
  };
  for (const auto& c : cases) {
    std::vector<MemoryFile> files;
    std::string error;
    EXPECT_FALSE(host::parse_file_sequence(c.block, c.count, files, &error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    // With a count of 3 over two good records the failure comes only at the third, yet the two
    // already read must not reach the caller.
    EXPECT_TRUE(files.empty()) << c.what;
  }
}

TEST(CompilerLink, SplitsTheCompilersErrorLine) {
  auto e = host::split_compiler_error_line("main.kts:17: unknown command 'lyer'");
  EXPECT_EQ(e.file, "main.kts");
  EXPECT_EQ(e.line, 17);
  EXPECT_EQ(e.message, "unknown command 'lyer'");
  // The first colon is part of the path. The split belongs where a number stands between two
  // colons, and the space after the second one is optional.
  e = host::split_compiler_error_line("dir:x/sub.kts:3:no space");
  EXPECT_EQ(e.file, "dir:x/sub.kts");
  EXPECT_EQ(e.message, "no space");
  // This line has a colon but no line number, so the whole text becomes the message and the file
  // stays empty.
  e = host::split_compiler_error_line("kestro-sdk asm: cannot read p/project.ini");
  EXPECT_TRUE(e.file.empty());
  EXPECT_EQ(e.message, "kestro-sdk asm: cannot read p/project.ini");
}

// Linux shows POSIX shared memory objects as files in /dev/shm, so the name is given here without
// the leading slash that shm_open takes.
bool block_left_behind(const char* name) {
  struct stat st;
  return stat((std::string("/dev/shm/") + name).c_str(), &st) == 0;
}

host::LinkResult link_with(const std::string& mode, const std::string& folder,
                           int64_t time_limit_ms = 10000) {
  host::CompilerCommand c;
  c.program = KESTRO_STAND_IN_COMPILER;
  c.args = {c.program, "kt", mode};
  c.working_dir = folder;
  host::LinkOptions o;
  o.folder = folder;
  o.time_limit_ms = time_limit_ms;
  o.echo_compiler_stderr = false;
  return host::run_compiler(c, o);
}

TEST(CompilerLink, TakesWhatAStandInCompilerHandsOver) {
  test::TempDir dir;
  const std::string folder = dir.path() + "/";
  // A block of ours that a crashed run left behind is cleared away, not in the way.
  const int stale = shm_open("/KESTROCompilerFileMapObject", O_RDWR | O_CREAT, 0600);
  ASSERT_GE(stale, 0);
  // Closing the descriptor does not remove the object: its name stays until it is unlinked, so the
  // next link meets it.
  close(stale);

  host::LinkResult r = link_with("good", folder);
  ASSERT_EQ(r.outcome, host::LinkOutcome::compiled) << r.detail;
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[0].name, "ktbin\\a.txt");
  // The zero in the middle shows that data is taken by its length and not as a NUL-terminated
  // string.
  EXPECT_EQ(r.files[1].data, (Bytes{1, 0, 2}));
  EXPECT_EQ(r.folder, folder) << "the folder it leaves as it was is a real one";

  r = link_with("empty", folder);
  // No files is still a success, so callers must tell it from a failure by the outcome and not by
  // an empty list.
  EXPECT_EQ(r.outcome, host::LinkOutcome::compiled) << r.detail;
  EXPECT_TRUE(r.files.empty());

  r = link_with("away", folder);
  EXPECT_EQ(r.outcome, host::LinkOutcome::compiled) << r.detail;
  EXPECT_EQ(r.folder, "") << "a folder that does not exist is not adopted";

  r = link_with("fail", folder);
  EXPECT_EQ(r.outcome, host::LinkOutcome::did_not_compile);
  // The compiler's error line arrives whole, in the form that split_compiler_error_line takes
  // apart.
  EXPECT_EQ(r.first_error, "main.kts:7: unknown command 'lyer'");
  EXPECT_TRUE(r.files.empty());
  EXPECT_FALSE(block_left_behind("KESTROCompilerFileMapObject"));
  EXPECT_FALSE(block_left_behind("KESTROCompilerFileMapObject2"));
}

TEST(CompilerLink, ACompilerThatMisbehavesNeverHangsTheRuntime) {
  test::TempDir dir;
  const std::string folder = dir.path() + "/";
  // Both "never" and "hang" end in a time-out, and only the detail tells them apart: "hang" stops
  // after its block was ready, and even then no files may be handed over. A crash has its own
  // outcome, so the end of the process must be noticed and not waited out.
  const struct {
    const char* mode;
    host::LinkOutcome outcome;
    const char* says;
  } cases[] = {
      {"short", host::LinkOutcome::damaged, "file 2 of 2"},
      {"oversized", host::LinkOutcome::damaged, "2147483647 bytes"},
      {"damaged", host::LinkOutcome::damaged, "NUL"},
      {"crash", host::LinkOutcome::ended_without_done, "by signal"},
      {"never", host::LinkOutcome::timed_out, "did not finish"},
      {"hang", host::LinkOutcome::timed_out, "after the data block was ready"},
  };
  for (const auto& c : cases) {
    const host::LinkResult r = link_with(c.mode, folder, 1500);
    EXPECT_EQ(r.outcome, c.outcome) << c.mode << ": " << r.detail;
    EXPECT_NE(r.detail.find(c.says), std::string::npos) << c.mode << ": " << r.detail;
    EXPECT_TRUE(r.files.empty()) << c.mode;
    EXPECT_FALSE(block_left_behind("KESTROCompilerFileMapObject")) << c.mode;
    EXPECT_FALSE(block_left_behind("KESTROCompilerFileMapObject2")) << c.mode;
  }
  // Nothing was created at this path in the temporary folder, so the start itself fails, which is
  // reported apart from a compiler that started and then ended.
  host::CompilerCommand missing;
  missing.program = folder + "system/KTCom/KTCom.exe";
  missing.args = {missing.program, "kt"};
  const host::LinkResult r = host::run_compiler(missing, {});
  EXPECT_EQ(r.outcome, host::LinkOutcome::not_started) << r.detail;
}

TEST(CompilerLink, ChoosesTheCompilerOfAGameFolder) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  const std::string game = dir.path() + "/game/", runtime = dir.path() + "/bin/";
  const std::string sdk = runtime + "tools/kestro-sdk";
  fs::create_directories(game);
  fs::create_directories(runtime + "tools");
  fs::copy_file(KESTRO_SDK_BIN, sdk);
  dir.write_text("project/project.ini", "title = t\n");
  dir.write_text("bare/main.kts", "");

  // One set of facts is changed step by step, so the order of the blocks below matters: each
  // relies on what the earlier ones set and created.
  host::DevelopmentRunFacts f;
  f.game_dir = game;
  f.executable_dir = runtime;
  using Kind = host::CompilerChoice::Kind;

  host::CompilerChoice c = host::choose_compiler(f);
  EXPECT_EQ(c.kind, Kind::none) << "no compiler and no project: the data is used as it is";
  EXPECT_FALSE(c.warn);

  // The relative setting is resolved against the game folder and comes out without the "..": from
  // game/ it leads to the project folder beside it.
  f.project_setting = "../project";
  c = host::choose_compiler(f);
  ASSERT_EQ(c.kind, Kind::sdk) << c.note;
  EXPECT_EQ(c.command.args,
            (std::vector<std::string>{sdk, "asm", "--link", dir.path() + "/project"}));
  EXPECT_EQ(c.command.working_dir, game);

  // The setting still names a good project, so falling back to it would give the SDK here. A bad
  // option must end in a warning instead.
  f.project_option = dir.path() + "/bare";
  c = host::choose_compiler(f);
  EXPECT_EQ(c.kind, Kind::none) << "the option wins, and a folder without project.ini is none";
  EXPECT_TRUE(c.warn);

  // With the option cleared the setting counts again, and the new executable folder has no tools
  // beside it.
  f.project_option.clear();
  f.executable_dir = dir.path() + "/elsewhere/";
  c = host::choose_compiler(f);
  EXPECT_EQ(c.kind, Kind::none) << "a project but no SDK anywhere";
  EXPECT_TRUE(c.warn);
  // The entry that does not exist is passed over and the search goes on to the next one after the
  // colon.
  f.path_variable = "/nonexistent:" + runtime + "tools";
  EXPECT_EQ(host::choose_compiler(f).command.program, sdk) << "found in PATH";

  // An empty file is enough, because choosing does not run it. The project and the SDK in PATH can
  // still be found at this point, so the result shows precedence.
  dir.write_text("game/system/KTCom/KTCom", "");
  c = host::choose_compiler(f);
  ASSERT_EQ(c.kind, Kind::game_compiler) << "the game's own compiler comes first";
  EXPECT_EQ(c.command.args, (std::vector<std::string>{game + "system/KTCom/KTCom", "kt"}));

  // The game's compiler, the project and the SDK are all still in place, so this flag alone turns
  // the choice to none.
  f.packaged = true;
  EXPECT_EQ(host::choose_compiler(f).kind, Kind::none) << "a packaged game never compiles";
}

}  // namespace
}  // namespace kestro

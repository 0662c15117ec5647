// Documents that are made from the code must match what the code makes now.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "shell/engine.h"
#include "tests/support/test_game.h"
#include "tools/sdk/commands.h"

namespace kestro {
namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CommandsDoc, MatchesTheCommandTable) {
  EXPECT_EQ(read_text(KESTRO_SOURCE_DIR "/docs/commands.md"), sdk::commands_reference())
      << "regenerate it: build/tools/kestro-sdk commands -o docs/commands.md";
}

// The "runs" column against the handlers that a started engine has bound, so that the reference
// says what the runtime does and not only what the table that makes it says.
TEST(CommandsDoc, RunsMarksAgreeWithTheEnginesHandlers) {
  std::map<int, bool> runs;  // from the summary rows "| id | `name` | yes |"
  std::istringstream doc(read_text(KESTRO_SOURCE_DIR "/docs/commands.md"));
  for (std::string line; std::getline(doc, line);) {
    if (line.rfind("## ", 0) == 0) break;
    int id = -1;
    char name[64] = {}, mark[8] = {};
    if (std::sscanf(line.c_str(), "| %d | `%63[^`]` | %7s |", &id, name, mark) == 3)
      runs[id] = std::string(mark) == "yes";
  }
  ASSERT_EQ(runs.size(), size_t(kCommandSlots));

  test::TestGame game;
  game.write_all();
  EngineOptions o;
  o.game_dir = game.dir.path();
  o.max_frames = 1;
  o.args = {"kestro", game.dir.path()};
  platform::HeadlessOptions h;
  h.quiet_boxes = true;
  Engine engine(std::move(o), platform::make_headless_platform(h));
  ASSERT_EQ(engine.run(), 0);
  for (const auto& [id, yes] : runs)
    EXPECT_EQ(engine.script.commands.handlers[size_t(id)] != &default_command_handler, yes)
        << "command " << id;
}

// The README says where the build puts the SDK and lists every verb that the SDK has.
TEST(ReadmeDoc, NamesTheSdkWhereTheBuildPutsItAndEveryVerb) {
  const std::string readme = read_text(KESTRO_SOURCE_DIR "/README.md");
  const std::string binary = KESTRO_SDK_BIN;
  const std::string build = KESTRO_LAYER_GRAPH;  // a file at the top of the build folder
  const std::string relative = binary.substr(build.rfind('/') + 1);
  EXPECT_EQ(relative, "tools/kestro-sdk");
  EXPECT_NE(readme.find("`build/" + relative + "`"), std::string::npos);
  const test::RunResult usage = test::run_program({binary, "--help"});
  ASSERT_EQ(usage.status, 0);
  std::istringstream lines(usage.out);
  int verbs = 0;
  for (std::string line; std::getline(lines, line);) {
    char verb[32] = {};
    if (line.rfind("  ", 0) != 0 || std::sscanf(line.c_str(), " %31s", verb) != 1) continue;
    ++verbs;
    const std::string v = verb;
    EXPECT_TRUE(readme.find("`" + v + " ") != std::string::npos ||
                readme.find("`" + v + "`") != std::string::npos)
        << v;
  }
  EXPECT_GE(verbs, 12);
}

TEST(ArchitectureDoc, ShowsTheGraphOfTheLibraries) {
  const std::string graph = read_text(KESTRO_LAYER_GRAPH);
  ASSERT_FALSE(graph.empty());
  EXPECT_NE(read_text(KESTRO_SOURCE_DIR "/docs/architecture.md").find(graph), std::string::npos)
      << "copy build/layer_graph.md into docs/architecture.md";
}

}  // namespace
}  // namespace kestro

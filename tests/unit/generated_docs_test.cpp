// Documents that are made from the code must match what the code makes now.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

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

TEST(ArchitectureDoc, ShowsTheGraphOfTheLibraries) {
  const std::string graph = read_text(KESTRO_LAYER_GRAPH);
  ASSERT_FALSE(graph.empty());
  EXPECT_NE(read_text(KESTRO_SOURCE_DIR "/docs/architecture.md").find(graph), std::string::npos)
      << "copy build/layer_graph.md into docs/architecture.md";
}

}  // namespace
}  // namespace kestro

// The save, load and discard commands run by scripts in a headless engine, with save files in
// the game folder's save/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "base/sjis.h"
#include "graphics/layer_tree.h"
#include "tests/support/image_files.h"
#include "tests/support/script_fixture.h"
#include "tests/support/script_run.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

using test::ScriptRun;
using Sources = std::map<std::string, std::string>;

// Each test writes a small script, runs it in a headless engine and then reads back the last
// error, the script variables and the files left in the game folder. Most go through one helper,
// which puts shared declarations before the script, lets a test prepare the folder and runs a
// bounded number of frames. The scripts change a variable after saving it, so a value that returns
// can only come from the load. The last two tests start an engine by hand to vary the save folder,
// and run the command-line tool on a saved file.
const std::string kVariables =
    "global int n = 5\n"
    "global real r[2, 3] = 1.5\n"
    "global text t[3] = \"x\"\n"
    "global int grid[2, 2, 2, 2, 2, 2, 2, 2] = 3\n"
    "global int kept = 1 attribute=2\n"
    "global int kept_too[2] = 2 attribute=2\n"
    "global text other = \"o\" attribute=2\n";

// Runs `body` after the declarations; the script ends itself. `setup` may prepare the game
// folder (an earlier save) before the engine starts.
struct SaveScript {
  // The game folder exists once `run` is constructed, but no frame has run yet, so `setup` can put
  // files there that the script will find. The added `end` stops a script that meets no error, and
  // 20 frames is the upper limit for one that does not stop.
  explicit SaveScript(const std::string& body, const std::string& variables = kVariables,
                      const std::function<void(const std::string&)>& setup = {})
      : run(Sources{{"main.kts", variables + "*SYSTEM_START\n" + body + "  end\n"}}) {
    if (setup) setup(run.game.dir.path());
    run.run(20);
  }
  // Takes the name as it is on disk: in lower case with the extension, so a script's `First` is
  // `first.sd` here.
  std::string save_file(const std::string& name) const { return run.game.dir.file("save/" + name); }
  ScriptRun run;
};

TEST(SaveCommands, VariablesAndElementsComeBackFromFilesAndSlots) {
  // Writing the file also ends the set of blocks, which is why DNO 1 can be used again for slot 4
  // without the duplicate error 102170. The loads spell the name in three ways, with extension, in
  // capitals and in lower case, and all must reach the same file.
  SaveScript s(
      "  t[1] = \"表示\"\n"
      "  r[1, 2] = -2.25\n"
      "  grid[1, 0, 1, 0, 1, 0, 1, 0] = 77\n"
      "  save_data dno=1 target=n\n"
      "  save_data dno=2 target=r[]\n"
      "  save_data dno=3 target=t[]\n"
      "  save_data dno=4 target=grid[]\n"
      "  save_data file=\"First\"\n"
      "  save_data dno=1 target=t[1] slot=4\n"
      "  n = 0\n"
      "  r[] = 0.0\n"
      "  t[] = \"\"\n"
      "  grid[] = 0\n"
      "  load_data file=\"first.sd\" dno=1 target=n\n"
      "  load_data file=\"FIRST\" dno=2 target=r[]\n"
      "  load_data file=\"first\" dno=3 target=t[]\n"
      "  load_data file=\"first\" dno=4 target=grid[]\n"
      "  load_data slot=4 dno=1 target=t[2]\n");
  EXPECT_EQ(s.run.error(), 0);
  EXPECT_EQ(s.run.integer("n"), 5);
  // Elements are stored with the last subscript running fastest: r[1, 2] of a 2 by 3 array is 1 *
  // 3 + 2 = 5.
  EXPECT_EQ(s.run.real("r", 5), -2.25);
  EXPECT_EQ(s.run.real("r", 0), 1.5);
  EXPECT_EQ(s.run.text("t", 0), "x");
  // The engine holds text as Shift-JIS, so it is converted before it is compared with this UTF-8
  // source.
  EXPECT_EQ(sjis_to_utf8(s.run.text("t", 1)), "表示");
  EXPECT_EQ(sjis_to_utf8(s.run.text("t", 2)), "表示");
  // With eight dimensions of size 2 the subscripts read as binary digits, the first one highest:
  // 1,0,1,0,1,0,1,0 is element 170.
  EXPECT_EQ(s.run.integer("grid", 0b10101010), 77);
  EXPECT_EQ(s.run.integer("grid", 1), 3);
  EXPECT_TRUE(std::filesystem::is_regular_file(s.save_file("first.sd")));
}

// A class of variables is saved as one block and restored together; the load ends the turn.
TEST(SaveCommands, AClassOfVariablesIsOneBlock) {
  // The load names no target, because the block itself records which variables it holds. `n` tells
  // whether it was among them: left alone it goes from 99 to 100, but restored to its saved 5 it
  // would end at 6.
  SaveScript s(
      "  kept = 10\n"
      "  kept_too[1] = 20\n"
      "  save_data dno=7 int_class1=1 int_class2=1 file=\"classes\"\n"
      "  kept = 0\n"
      "  kept_too[] = 0\n"
      "  other = \"changed\"\n"
      "  n = 99\n"
      "  load_data file=\"classes\" dno=7\n"
      "  n = n + 1\n");
  EXPECT_EQ(s.run.error(), 0);
  EXPECT_EQ(s.run.integer("kept"), 10);
  EXPECT_EQ(s.run.integer("kept_too", 1), 20);
  EXPECT_EQ(s.run.text("other"), "changed") << "a text variable is not in the integer class";
  EXPECT_EQ(s.run.integer("n"), 100) << "class 1 is below the chosen class 2";
}

// The memory slots packed into block 1024 go to a file and come back over newer slots.
TEST(SaveCommands, MemorySlotsTravelThroughBlock1024) {
  // Slot 3 is packed while it holds 5 and then saved again with 6, so `kept` is 5 only if loading
  // block 1024 put the older slot back. `n` is set to 0 before slot 3 is read, so that the value
  // must come from the slot. The load of DNO 1023 comes last, as its error is the one the test
  // reads.
  SaveScript s(
      "  save_data dno=1 target=n slot=3\n"
      "  save_data dno=1022 target=n\n"
      "  save_data dno=1023 target=n slot=0\n"
      "  save_data slot=99999\n"
      "  save_data file=\"slots\"\n"
      "  n = 6\n"
      "  save_data dno=1 target=n slot=3\n"
      "  load_data file=\"slots\" dno=1024\n"
      "  n = 0\n"
      "  load_data slot=3 dno=1 target=n\n"
      "  kept = n\n"
      "  load_data slot=0 dno=1022 target=n\n"
      "  load_data slot=0 dno=1023 target=n\n");
  EXPECT_EQ(s.run.error(), 102110) << "a slot never holds DNO 1023";
  EXPECT_EQ(s.run.integer("kept"), 5);
  EXPECT_EQ(s.run.integer("n"), 5) << "DNO 1022 went into slot 0";
}

TEST(SaveCommands, RefusalsAreNumberedAndChangeNothing) {
  // Each body is a script fragment with the error number it must leave. Where a case needs a block
  // or a file first, its own first command makes it, so the cases do not depend on one another.
  const struct {
    const char* body;
    int error;
  } cases[] = {
      {"  save_data dno=5 target=n\n  save_data dno=5 target=n\n", 102170},
      {"  save_data dno=0 target=n\n", 102200},
      {"  save_data dno=1025 target=n\n", 102200},
      {"  load_data file=\"f\" dno=1025 target=n\n", 102200},
      {"  load_data slot=0 target=n\n", 102200},
      {"  save_data slot=500 dno=1 target=n\n", 102190},
      {"  load_data slot=99999 dno=1 target=n\n", 102190},
      {"  save_data file=\"a/b\" dno=1 target=n\n", 102150},
      {"  save_data file=\"..\\\\up\" dno=1 target=n\n", 102150},
      {"  save_data file=\"..\" dno=1 target=n\n", 102180},
      {"  save_data file=\"abcdefghijabcdefghijabcdefghijabc\" dno=1 target=n\n", 102160},
      {"  save_data dno=1\n", 102210},
      {"  save_data dno=1 layer=\"missing\"\n", 101250},
      {"  load_data file=\"missing\" dno=1 target=n\n", 102100},
      {"  save_data file=\"f\" dno=1 target=n\n  load_data file=\"f\" dno=2 target=n\n", 102110},
      {"  save_data file=\"f\" dno=1 target=n\n  load_data file=\"f\" dno=1 target=other\n",
       102120},
      {"  save_data file=\"f\" dno=1 target=r[]\n  load_data file=\"f\" dno=1 target=r[0,0]\n",
       108080},
      {"  save_data file=\"f\" dno=1 target=n\n  load_data file=\"f\" dno=1 target=n layer=\"a\"\n",
       108100},
  };
  for (const auto& c : cases) {
    // The added assignment is a marker: `n` becomes 1234 only if the script got past the refused
    // command, and otherwise keeps its initial 5.
    SaveScript s(c.body + std::string("  n = 1234\n"));
    EXPECT_EQ(s.run.error(), c.error) << c.body;
    // A missing block is reported and the game goes on; every other refusal ends the run.
    EXPECT_EQ(s.run.integer("n"), c.error == 102110 ? 1234 : 5) << c.body;
  }
}

// A save made before a game update changed a variable: the load is refused whole.
TEST(SaveCommands, ASaveFromAnOlderLayoutIsRefusedCleanly) {
  // `kept` is set to 10 so that the class block differs from the initial value 1. A load that
  // wrote `kept` before it found the mismatch in `kept_too` would then be noticed.
  SaveScript old_game(
      "  kept = 10\n"
      "  save_data dno=1 target=kept_too[]\n"
      "  save_data dno=2 int_class2=1\n"
      "  save_data file=\"old\"\n");
  ASSERT_EQ(old_game.run.error(), 0);
  // The file stays in the folder of `old_game`, which must outlive both runs below, since each
  // copies it from there.
  const std::string saved = old_game.save_file("old.sd");
  // The same variables, in the same order (blocks of a class carry variable numbers), but one
  // array has grown.
  std::string updated = kVariables;
  // 11 is the length of `kept_too[2]`. If that declaration is reworded in the shared variables,
  // this search must change with it.
  updated.replace(updated.find("kept_too[2]"), 11, "kept_too[3]");
  // Runs as the helper's `setup`, in a new game folder, so the save folder has to be made before
  // the copy.
  auto copy_save = [&](const std::string& game_dir) {
    std::filesystem::create_directories(game_dir + "/save");
    std::filesystem::copy_file(saved, game_dir + "/save/old.sd");
  };
  for (const char* load :
       {"  load_data file=\"old\" dno=1 target=kept_too[]\n", "  load_data file=\"old\" dno=2\n"}) {
    SaveScript s(load, updated, copy_save);
    EXPECT_EQ(s.run.error(), 108090) << load;
    EXPECT_EQ(s.run.integer("kept"), 1) << "nothing of the block is taken";
    // Element 2 is the one the update added; it keeps its declared value 2.
    EXPECT_EQ(s.run.integer("kept_too", 2), 2);
  }
}

TEST(SaveCommands, ALayerImageComesBackWithItsPixels) {
  test::BmpPicture p;
  p.width = 4;
  p.height = 3;
  p.bits = 32;
  // Gives twelve opaque greys that all differ, from 0xff000000 to 0xffe7e7e7 for i = 11, so a
  // pixel in the wrong place shows. The largest product stays within 24 bits and never reaches the
  // alpha byte.
  for (uint32_t i = 0; i < 12; ++i) p.values.push_back(0xff000000u | i * 0x151515u);
  auto picture = [&](const std::string& game_dir) {
    std::ofstream out(game_dir + "/pic.bmp", std::ios::binary);
    const test::Bytes bytes = test::bmp_file(p);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  // Layer number 2 of `copy` is the layer created as `copy.2`. The load without a layer must be
  // last, because its refusal ends the run.
  SaveScript s(
      "  layer path=\"pic\" z=4 image=\"pic.bmp\"\n"
      "  layer path=\"copy.2\" z=6 image=\"pic.bmp\"\n"
      "  save_data dno=9 layer=\"pic\" file=\"pictures\"\n"
      "  layer_delete path=\"pic\"\n"
      "  load_data file=\"pictures\" dno=9 layer=\"copy\" layer_number=2\n"
      "  load_data file=\"pictures\" dno=9\n",
      kVariables, picture);
  EXPECT_EQ(s.run.error(), 108050) << "an image block needs a layer";
  auto& tree = s.run.engine->layers;
  // The block goes to the layer the load names and does not bring back the deleted layer it was
  // saved from.
  EXPECT_EQ(tree.find_node(tree.root(), "W0/pic", 0), nullptr);
  const graphics::LayerNode* copy = tree.find_node(tree.root(), "W0/copy.2", 0);
  ASSERT_TRUE(copy && copy->record && copy->record->pixels);
  EXPECT_EQ(copy->z_order, 6) << "the replaced layer's place is kept";
  const graphics::PixelBuffer& px = *copy->record->pixels;
  ASSERT_EQ(px.width(), 4);
  ASSERT_EQ(px.height(), 3);
  // Pixels are read row by row through `row`, as i = 6 is row 1, column 2, so the check does not
  // assume that rows follow one another without padding.
  for (int i = 0; i < 12; ++i) {
    uint32_t v;
    std::memcpy(&v, px.row(i / 4) + (i % 4) * 4, 4);
    EXPECT_EQ(v, p.values[size_t(i)]) << i;
  }
}

// The save location of ktsfs.dat chooses the folder on Linux: the game folder's save/, the XDG
// data folder, the documents folder (2 and 3, the latter under "My Games"), each with the save
// sub-path; scripts read it as system text 105 and saves go there, the folders made as needed.
TEST(SaveCommands, TheSaveFolderFollowsTheSaveLocation) {
  test::TempDir home;
  // Both variables point into the temporary folder, so the test does not write to the user's real
  // folders. They are set before an engine is created.
  setenv("XDG_DATA_HOME", home.file("data").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", home.file("docs").c_str(), 1);
  // Begins and ends with a slash, so it fits straight after a folder and straight before a file
  // name.
  const std::string sub = "/BRINDLE_SaveData/amber_orchards/save/";
  for (int location = 0; location <= 3; ++location) {
    test::TestGame game;
    game.program = test::assemble(
        {{"main.kts",
          "global int n = 5\nglobal text folder = \"\"\nsystem text save_folder = \"\" id=105\n"
          "*SYSTEM_START\n  folder = save_folder\n  save_data file=\"here\" dno=1 target=n\n"
          "  end\n"}},
        {"main.kts"});
    game.write_all();
    // The file is 128 bytes, all zero but byte 84, the first of the four bytes of entry 21, which
    // carries the location.
    std::vector<uint8_t> ktsfs(32 * 4);
    ktsfs[21 * 4] = uint8_t(location);
    game.dir.write("ktsfs.dat", ktsfs);
    EngineOptions o;
    o.game_dir = game.dir.path();
    platform::HeadlessOptions h;
    h.quiet_boxes = true;
    Engine engine(std::move(o), platform::make_headless_platform(h));
    ASSERT_TRUE(engine.acquire_instance() && engine.startup());
    // The body is empty because the condition does the work: it runs up to five frames and leaves
    // early once `frame` returns something other than 0.
    for (int i = 0; i < 5 && engine.frame() == 0; ++i) {
    }
    engine.shutdown();
    // Indexed by location, so the order must stay 0 to 3.
    const std::string expected[] = {game.dir.file("save/"), home.file("data") + sub,
                                    home.file("docs") + sub, home.file("docs/My Games") + sub};
    EXPECT_FALSE(engine.errors.stopped_by_error()) << location;
    EXPECT_TRUE(std::filesystem::is_regular_file(expected[location] + "here.sd")) << location;
    // Variables are reached by id, so the id is looked up by name in the assembled program's
    // declarations.
    const VariableSlot* folder = nullptr;
    for (const auto& d : game.program.declarations)
      if (d.name == "folder") folder = engine.script.variables.slot(d.id);
    ASSERT_TRUE(folder);
    EXPECT_EQ(sjis_to_utf8(folder->texts.at(0)), expected[location]) << location;
  }
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DOCUMENTS_DIR");
}

// kestro-sdk save-info lists what a script saved and finds damage in it.
TEST(SaveInfoTool, ListsAndChecksTheBlocks) {
  // Three blocks reach the file: 2, 3 and 1024, the last holding slot 0. DNO 1 is present only
  // inside that slot.
  SaveScript s(
      "  save_data dno=1 target=n slot=0\n"  // a slot save frees every block built so far
      "  save_data slot=99999\n"
      "  save_data dno=2 target=t[]\n"
      "  save_data dno=3 int_class2=1\n"
      "  save_data file=\"listed\"\n");
  ASSERT_EQ(s.run.error(), 0);
  const std::string file = s.save_file("listed.sd");
  test::RunResult r = test::run_program({KESTRO_SDK_BIN, "save-info", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("3 blocks"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("variables(2)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("slots(1)"), std::string::npos) << r.out;
  // One byte of block 2's Snappy data changed.
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  // The offset, 4129 in all, depends on the layout of the save file and must move with it. Opening
  // for both reading and writing keeps the other bytes, where writing alone would empty the file.
  f.seekp(4112 + 4 + 12 + 1);
  f.put('\xFF');
  // Closing flushes the changed byte before the tool, a separate process, reads the file.
  f.close();
  r = test::run_program({KESTRO_SDK_BIN, "save-info", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("1 damaged block"), std::string::npos) << r.out << r.err;
  // The file now ends long before the byte changed above, so this checks a cut-off file and not a
  // bad block.
  std::filesystem::resize_file(file, 100);
  r = test::run_program({KESTRO_SDK_BIN, "save-info", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  EXPECT_EQ(test::run_program({KESTRO_SDK_BIN, "save-info", "--help"}).status, 0);
  // Status 2 is for a call without a file, which keeps wrong use apart from damage, status 1.
  EXPECT_EQ(test::run_program({KESTRO_SDK_BIN, "save-info"}).status, 2);
}

}  // namespace
}  // namespace kestro

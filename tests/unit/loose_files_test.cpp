/*
 * Checks how names given by scripts are turned into paths of real files below the game folder.
 * Each test builds a small folder on disk, sets it (or a folder inside it) as the root and asks
 * resolve for names. An answer is a full path spelled as on disk; a name that is missing, of the
 * wrong type or leading outside the root gives none. Answers are cached between calls, so the
 * tests also ask twice and change a folder after it was first read.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/sjis.h"
#include "resources/loose_files.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

TEST(LooseFiles, ResolvesCaseBackslashesAndShiftJisNames) {
  test::TempDir dir;
  dir.write_text("Data/Image/BG01.png", "bg");
  dir.write_text("data2/file.txt", "exact");
  // One folder name is stored in Shift-JIS bytes and the next in UTF-8. Scripts give both in
  // Shift-JIS, so the lookup has to match either form and return the bytes actually on disk.
  dir.write_text(utf8_to_sjis("音声") + "/Raw.ogg", "sjis on disk");
  dir.write_text("画像/立ち絵.PNG", "utf8 on disk");
  LooseFiles loose;
  loose.set_root(dir.path());
  struct Case {
    std::string name;  // Shift-JIS, as a script gives it
    std::string path;  // relative to the folder, empty: not found
  } cases[] = {
      {"Data\\Image\\BG01.png", "Data/Image/BG01.png"},
      {"data\\image\\bg01.PNG", "Data/Image/BG01.png"},
      {"DATA/IMAGE/bg01.png", "Data/Image/BG01.png"},
      {"data2\\file.txt", "data2/file.txt"},
      {utf8_to_sjis("音声\\raw.OGG"), utf8_to_sjis("音声") + "/Raw.ogg"},
      {utf8_to_sjis("画像\\立ち絵.png"), "画像/立ち絵.PNG"},
      {"data\\image", ""},  // a folder is not a file
      {"data\\image\\bg02.png", ""},
      {"a\\..\\data2\\file.txt", "data2/file.txt"},
  };
  // The last case shows that ".." is worked out on the text: "a" does not exist, yet
  // "a\..\data2\file.txt" is found.
  for (const auto& c : cases) {
    auto p = loose.resolve(c.name);
    if (c.path.empty()) {
      EXPECT_FALSE(p) << c.name;
    } else {
      ASSERT_TRUE(p) << c.name;
      EXPECT_EQ(*p, dir.path() + "/" + c.path);
    }
  }
  // The folder that was refused as a file is found once a folder is asked for, again whatever its
  // case.
  EXPECT_TRUE(loose.resolve("DATA\\Image", LooseFiles::Want::folder));
}

TEST(LooseFiles, NamesThatLeaveTheGameFolderAreRefused) {
  test::TempDir outer;
  outer.write_text("secret.txt", "outside");
  outer.write_text("game/in.txt", "inside");
  LooseFiles loose;
  // The root is the inner folder, so secret.txt really exists one level up and its refusal cannot
  // come from a missing file.
  loose.set_root(outer.file("game"));
  for (const std::string& name : std::vector<std::string>{
           "..\\secret.txt", "../secret.txt", "a\\..\\..\\secret.txt", outer.file("secret.txt"),
           "\\secret.txt", "C:\\secret.txt", "c:secret.txt", "", "."})
    EXPECT_FALSE(loose.resolve(name)) << name;
  // A plain name still resolves, which shows that the refusals above are not caused by a wrong
  // root.
  EXPECT_TRUE(loose.resolve("in.txt"));
}

TEST(LooseFiles, LinksServeOnlyWhileTheyStayInsideTheGameFolder) {
  test::TempDir outer;
  outer.write_text("secret.txt", "outside");
  outer.write_text("secrets/key.txt", "outside");
  outer.write_text("game/data/in.txt", "inside");
  ASSERT_EQ(symlink(outer.file("secret.txt").c_str(), outer.file("game/leak.txt").c_str()), 0);
  ASSERT_EQ(symlink(outer.file("secrets").c_str(), outer.file("game/linked").c_str()), 0);
  // The target is read from the folder that holds the link: from game/data, two levels up is the
  // outer folder, so this link leaves the root although it is relative.
  ASSERT_EQ(symlink("../../secret.txt", outer.file("game/data/up.txt").c_str()), 0);
  ASSERT_EQ(symlink("data/in.txt", outer.file("game/alias.txt").c_str()), 0);
  ASSERT_EQ(symlink("data", outer.file("game/data2").c_str()), 0);
  // This link stands for the root itself and points to the same folder, so both rounds below
  // expect the same answers.
  ASSERT_EQ(symlink(outer.file("game").c_str(), outer.file("game link").c_str()), 0);
  // The game folder itself may be reached through a link; what counts is where names lead.
  for (const char* root : {"game", "game link"}) {
    LooseFiles loose;
    loose.set_root(outer.file(root));
    struct Case {
      const char* name;
      bool found;
    } cases[] = {
        {"leak.txt", false},        {"LEAK.TXT", false},     {"linked\\key.txt", false},
        {"Linked\\KEY.txt", false}, {"data\\up.txt", false}, {"alias.txt", true},
        {"ALIAS.txt", true},        {"data2\\in.txt", true}, {"DATA2\\In.Txt", true},
    };
    for (int pass = 0; pass < 2; ++pass)  // the second pass meets the cached answers
      for (const auto& c : cases)
        EXPECT_EQ(bool(loose.resolve(c.name)), c.found) << root << ": " << c.name;
    // The rule holds for folders too: the one linked from outside is refused, the one linked from
    // inside is accepted.
    EXPECT_FALSE(loose.resolve("linked", LooseFiles::Want::folder)) << root;
    EXPECT_TRUE(loose.resolve("data2", LooseFiles::Want::folder)) << root;
  }
}

TEST(LooseFiles, ACachedFolderSeesFilesAddedLater) {
  test::TempDir dir;
  dir.write_text("sub/A.txt", "a");
  LooseFiles loose;
  loose.set_root(dir.path());
  EXPECT_TRUE(loose.resolve("sub\\a.txt"));
  // This miss is asked after the folder has been read for A.txt. The later hit on the same name
  // proves that neither the old listing nor the old answer is kept once the folder changes.
  EXPECT_FALSE(loose.resolve("sub\\b.txt"));
  // Folder times may be coarse: make sure the change is visible.
  std::filesystem::last_write_time(
      dir.file("sub"), std::filesystem::last_write_time(dir.file("sub")) - std::chrono::seconds(5));
  dir.write_text("sub/B.TXT", "b");
  auto p = loose.resolve("sub\\b.txt");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, dir.file("sub/B.TXT"));
}

}  // namespace
}  // namespace kestro

#include <gtest/gtest.h>

#include <chrono>

#include "base/errors.h"
#include "base/sjis.h"
#include "resources/file_layer.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

// Image files for the fake decoder: the text "W H".
struct CacheGame {
  test::TempDir dir;
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  FileLayer files{errors};
  std::vector<std::string> boxes;
  std::vector<std::string> decoded;  // the names the decoder was given
  CacheGame() {
    files.set_game_dir(dir.path());
    files.set_message_box([this](std::string_view t) { boxes.push_back(sjis_to_utf8(t)); });
    files.set_image_decoder([this](std::string_view name, const FileRequest& f, DecodedImage& img) {
      decoded.emplace_back(name);
      std::string text(f.data.begin(), f.data.end());
      if (std::sscanf(text.c_str(), "%d %d", &img.width, &img.height) != 2) return false;
      img.pixels.assign(size_t(img.width) * img.height * 4, 0x5A);
      return true;
    });
  }
  void wait_idle() { ASSERT_TRUE(files.cache().wait_until_idle(std::chrono::seconds(10))); }
};

TEST(ImageCache, PreloadFillsGroupsInUseOrderAndEvictsTheOldest) {
  CacheGame g;
  for (int i = 0; i < 130; ++i) g.dir.write_text("cg/i" + std::to_string(i) + ".png", "2 3");
  g.files.start_preload_thread();
  for (int i = 0; i < 129; ++i) g.files.EnqueuePreload("CG\\i" + std::to_string(i), 1);
  g.wait_idle();
  auto names = g.files.cache().names(1);
  ASSERT_EQ(names.size(), 128u);
  EXPECT_EQ(names.front(), "cg\\i1.png");  // i0 was the least recently used
  EXPECT_EQ(names.back(), "cg\\i128.png");
  EXPECT_EQ(g.files.cache().byte_total(1), 128 * (2 * 3 * 4 + 2 * 4 + 4));
  ASSERT_EQ(g.decoded.size(), 129u);
  EXPECT_EQ(g.decoded.front(), "cg\\i0.png") << "the decoder gets the resolved name";
  // A preload of an image the group holds only makes it the most recently used.
  g.files.EnqueuePreload("cg\\i5", 1);
  g.wait_idle();
  names = g.files.cache().names(1);
  EXPECT_EQ(names.size(), 128u);
  EXPECT_EQ(names.back(), "cg\\i5.png");
  EXPECT_EQ(g.files.cache().byte_total(1), 128 * 36);

  // The cache is the first source; its images are read through ReadCachedImage only.
  FileRequest r;
  EXPECT_EQ(g.files.LocateFile(r, "CG\\I7.PNG", false), kSourceCacheEntry);
  EXPECT_EQ(r.cache_group, 1);
  DecodedImage img;
  EXPECT_EQ(g.files.ReadCachedImage(r, img, "cg\\i7.png"), 0);
  EXPECT_EQ(img.width, 2);
  EXPECT_EQ(img.pixels.size(), 2u * 4 * (3 + 1) + 4);  // with the spare row
  FileRequest load;
  EXPECT_EQ(g.files.LoadFile(load, "cg\\i7.png", true, true), -1);
  EXPECT_EQ(g.boxes.back(), "キャッシュ読み込みエラーです。");
  g.files.stop_preload_thread();
}

TEST(ImageCache, QueueLimits) {
  CacheGame g;
  for (int i = 0; i < 1100; ++i) g.files.EnqueuePreload("x", i % 4);
  EXPECT_EQ(g.files.cache().pending(), 1024u);
  // No preload thread runs, so the queue cannot drain: the wait gives up.
  EXPECT_FALSE(g.files.cache().wait_until_idle(std::chrono::milliseconds(0)));
  CacheGame h;
  h.files.EnqueuePreload("x", 4);
  h.files.EnqueuePreload("x", -1);
  EXPECT_EQ(h.files.cache().pending(), 0u);
  EXPECT_TRUE(h.files.cache().wait_until_idle(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace kestro

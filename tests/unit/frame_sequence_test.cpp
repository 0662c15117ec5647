// Frame sequences: the file reader and the commands that show frame n of a sequence in a layer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "codecs/frame_sequence.h"
#include "codecs/image_writers.h"
#include "tests/support/command_machine.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

using Sources = std::map<std::string, std::string>;

// A w x h picture of one colour (0xRRGGBB) and one alpha, as BGRA bytes.
std::vector<uint8_t> solid(int w, int h, uint32_t bgr, uint8_t alpha) {
  std::vector<uint8_t> p(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < p.size(); i += 4) {
    // The lowest byte is blue: 0xFF0000 is stored as 0, 0, 255, which is red in BGRA order.
    p[i] = uint8_t(bgr), p[i + 1] = uint8_t(bgr >> 8), p[i + 2] = uint8_t(bgr >> 16);
    p[i + 3] = alpha;
  }
  return p;
}

// Without alpha the second image is an empty vector. The picture only points at the pixels, so
// they must live until both encoders have run.
codecs::FrameImages frame(int w, int h, uint32_t bgr, uint8_t alpha, bool with_alpha) {
  const auto pixels = solid(w, h, bgr, alpha);
  const SavedPicture pic{pixels.data(), w, h, size_t(w) * 4, true};
  return {encode_jpeg(pic, 100), with_alpha ? encode_jpeg_alpha(pic, 100) : std::vector<uint8_t>{}};
}

// The layer's pixel (x, y) as BGRA bytes.
std::array<int, 4> pixel(const graphics::LayerNode* n, int x, int y) {
  // Neither the node nor the coordinates are checked here, so the layer must exist and hold pixels
  // at (x, y).
  const uint8_t* p = n->record->pixels->row(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// JPEG loses a little even at quality 100, so each byte may differ by up to 3.
void expect_near(std::array<int, 4> got, std::array<int, 4> want) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[size_t(i)], want[size_t(i)], 3) << "byte " << i;
}

// Runs a script body against the given files: the constructor writes them, puts the body between
// the global variables and a long wait, and runs one frame. The body's commands have taken effect
// when it returns, so tests can look at layers, variables and reports at once.
struct SequenceMachine {
  explicit SequenceMachine(const std::string& body,
                           const std::map<std::string, std::vector<uint8_t>>& files) {
    for (const auto& [name, bytes] : files) dir.write(name, bytes);
    m = std::make_unique<test::CommandMachine>(
        Sources{{"main.kts",
                 "global int n = 0\nglobal int v = 0\nglobal real r = 7.5\nglobal text t = \"\"\n"
                 "*SYSTEM_START\n" +
                     body + "  wait frames=100\n"}});
    // The folder and the layer trees must be in place before frame(), because that call runs the
    // script that uses them.
    m->files.set_game_dir(dir.path() + "/");
    EXPECT_EQ(m->layers.create_root_trees(640, 480), 0);
    m->frame();
  }
  // Scripts say just "anim"; in the tree the layer sits under W0.
  graphics::LayerNode* layer() { return m->layers.find_node(m->layers.root(), "W0/anim", 0); }
  test::TempDir dir;
  // Declared after dir, so the machine is destroyed before the folder it reads from.
  std::unique_ptr<test::CommandMachine> m;
};

TEST(FrameSequence, ShowsFrameNWithItsAlphaAndResizesTheLayer) {
  const auto file = codecs::write_frame_sequence(
      {frame(4, 2, 0xFF0000, 128, true), frame(6, 3, 0x00FF00, 200, true)}, 1, 11, 22, 33);
  // Frame numbers are clamped to the sequence: -5 shows the first frame, 4 x 2, and 99 the second
  // and last, 6 x 3. The two sizes also show that the layer is resized to the frame shown.
  struct Case {
    std::string lines;
    int width, height;
    std::array<int, 4> pixel;
    int has_alpha;
  } cases[] = {
      {"  sequence layer=\"anim\" file=\"Seq/A.kfs\" frame=-5\n", 4, 2, {0, 0, 255, 128}, 1},
      {"  sequence layer=\"anim\" file=\"seq/a.kfs\" frame=99\n", 6, 3, {0, 255, 0, 200}, 1},
      // Load, then show the second frame on its own.
      {"  sequence layer=\"anim\" file=\"seq/a.kfs\"\n  sequence layer=\"anim\" frame=1\n",
       6,
       3,
       {0, 255, 0, 200},
       1},
      // Released: showing does nothing, the last frame's pixels stay.
      {"  sequence layer=\"anim\" file=\"seq/a.kfs\" frame=0\n  sequence_release layer=\"anim\"\n"
       "  sequence layer=\"anim\" frame=1\n",
       4,
       2,
       {0, 0, 255, 128},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    // The layer has to be created first, as a sequence command for a layer that does not exist is
    // an error.
    SequenceMachine s("  layer path=\"anim\" image=\"none.png\" z=1\n" + c.lines,
                      {{"seq/a.kfs", file}});
    EXPECT_EQ(s.m->take_error(), 0);
    auto* n = s.layer();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->record->width, c.width);
    EXPECT_EQ(n->record->height, c.height);
    EXPECT_EQ(n->record->has_alpha, c.has_alpha);
    // Checks the far corner, (5, 2) for the 6 x 3 frame, so the picture must reach the last row
    // and column.
    expect_near(pixel(n, c.width - 1, c.height - 1), c.pixel);
  }
}

TEST(FrameSequence, AlphaModesAndQueries) {
  // Mode 0: no alpha image is read, every pixel stays opaque, the layer has no alpha.
  const auto plain = codecs::write_frame_sequence({frame(2, 2, 0xFF0000, 10, true)}, 0, 5, 6, 7);
  SequenceMachine s(
      "  layer path=\"anim\" image=\"none.png\" z=1\n  sequence layer=\"anim\" file=\"p.kfs\" "
      "frame=0\n"
      "  sequence_query layer=\"anim\" out=n frames=1\n"
      "  sequence_query layer=\"anim\" out=v value2=1 value3=1\n",
      {{"p.kfs", plain}});
  EXPECT_EQ(s.m->take_error(), 0);
  // The frame was built with alpha 10, so 255 here shows that its alpha was ignored.
  expect_near(pixel(s.layer(), 1, 1), {0, 0, 255, 255});
  EXPECT_EQ(s.layer()->record->has_alpha, 0);
  EXPECT_EQ(s.m->integer("n"), 1);
  EXPECT_EQ(s.m->integer("v"), 6);  // the first given selector wins

  // Mode 2: the alpha image is applied, the has-alpha flag is cleared.
  const auto other = codecs::write_frame_sequence({frame(2, 2, 0xFF0000, 10, true)}, 2);
  SequenceMachine t(
      "  layer path=\"anim\" image=\"none.png\" z=1\n  sequence layer=\"anim\" file=\"o.kfs\" "
      "frame=0\n",
      {{"o.kfs", other}});
  // The pixel carries alpha 10 although the flag checked next is 0: the flag alone does not tell
  // whether the pixels are opaque.
  expect_near(pixel(t.layer(), 0, 0), {0, 0, 255, 10});
  EXPECT_EQ(t.layer()->record->has_alpha, 0);

  // No sequence: a number target gets 0, a real 0.0, a text target is error 101140.
  SequenceMachine u(
      "  layer path=\"anim\" image=\"none.png\" z=1\n  n = 9\n  sequence_query layer=\"anim\" "
      "out=n frames=1\n"
      "  sequence_query layer=\"anim\" out=r frames=1\n",
      {});
  EXPECT_EQ(u.m->take_error(), 0);
  // n was set to 9 and r starts at 7.5, so the zeros prove that the queries wrote to their
  // targets.
  EXPECT_EQ(u.m->integer("n"), 0);
  EXPECT_EQ(u.m->slot("r").reals.at(0), 0.0);
  // A machine of its own, so the error can only come from the query with the text target.
  SequenceMachine w(
      "  layer path=\"anim\" image=\"none.png\" z=1\n  sequence_query layer=\"anim\" out=t "
      "frames=1\n",
      {});
  EXPECT_EQ(w.m->take_error(), 101140);
}

TEST(FrameSequence, BadFilesAndLayers) {
  auto good = codecs::write_frame_sequence({frame(2, 2, 0x0000FF, 255, false)}, 0);
  auto past_end = good;
  past_end[32] = 0xF0;  // frame 0's offset points past the end of the file
  auto broken_jpeg = good;
  // The byte lies near the end, in the image data, so the header and frame table still load and
  // only decoding meets the damage.
  broken_jpeg.at(broken_jpeg.size() - 20) ^= 0xFF;
  auto huge_count = good;
  // Stored low byte first, this makes the frame count 0x7FFFFFFF, the largest positive 32-bit
  // value. No table of that length fits in the file, and a size worked out from it in 32 bits
  // could wrap around.
  huge_count[8] = 0xFF, huge_count[9] = 0xFF, huge_count[10] = 0xFF, huge_count[11] = 0x7F;
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string lines;
    int error;
  } cases[] = {
      {"short header", std::vector<uint8_t>(20), "", 104010},
      {"frame table past the end", huge_count, "", 104010},
      {"missing file", {}, "", 104010},
      {"frame past the end", past_end, "", 0},  // shown as a rejected stream: nothing happens
      {"damaged JPEG", broken_jpeg, "", 0},     // decoding stops, the game goes on
      {"no such layer", good, "  sequence layer=\"nope\" file=\"s.kfs\"\n", 101250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::vector<uint8_t>> files;
    // The case's name decides whether the file is written, so renaming that case would change what
    // it tests.
    if (c.name != "missing file") files["s.kfs"] = c.bytes;
    const std::string lines =
        c.lines.empty() ? "  sequence layer=\"anim\" file=\"s.kfs\" frame=0\n" : c.lines;
    SequenceMachine s("  layer path=\"anim\" image=\"none.png\" z=1\n" + lines, files);
    int error = 0;
    // Keeps the first report other than 104060. A missing file is reported by the file layer and
    // by the sequence command, and the table expects the command's number, 104010.
    for (const auto& r : s.m->reports)
      if (r.number != 104060) error = error ? error : r.number;  // the file layer's own report
    EXPECT_EQ(error, c.error);
  }
}

TEST(FrameSequence, ScramblingIsItsOwnInverseAndLoadingUnscrambles) {
  // 18 bytes, two more than the mask's period of 16, so that its repetition can be seen at index
  // 16.
  std::vector<uint8_t> image = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  auto copy = image;
  codecs::scramble_frame_image(copy);
  EXPECT_EQ(copy[16], image[16] ^ codecs::kFrameSequenceMask[0]);  // period 16
  codecs::scramble_frame_image(copy);
  EXPECT_EQ(copy, image);
  const auto f = frame(3, 3, 0x123456, 255, true);
  const auto bytes = codecs::write_frame_sequence({f}, 1);
  // Loading has to undo the scrambling done by the writer: the images are compared with the
  // encoder's output byte for byte, with no tolerance, since nothing is decoded here.
  auto s = codecs::load_frame_sequence(FileBuffer(bytes.begin(), bytes.end()));
  ASSERT_TRUE(s);
  const auto colour = s->colour(0), alpha = s->alpha(0);
  EXPECT_EQ(std::vector<uint8_t>(colour.begin(), colour.end()), f.colour);
  EXPECT_EQ(std::vector<uint8_t>(alpha.begin(), alpha.end()), f.alpha);
  // The sequence has one frame, so index 1 is just past the end and gives an empty image.
  EXPECT_TRUE(s->colour(1).empty());
}

}  // namespace
}  // namespace kestro

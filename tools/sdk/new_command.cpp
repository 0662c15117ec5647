// kestro-sdk new DIR: a small project that assembles and runs as it is, to start a game from.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/png_writer.h"
#include "tools/sdk/commands.h"
#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/messages.h"

namespace kestro::sdk {

namespace {

// The size of sky.png. kProjectIni repeats both numbers as text, so change them together.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// In pixels from the top left corner of the picture.
constexpr double kSunX = 480, kSunY = 140, kSunRadius = 56;

// The picture: an evening sky from blue to orange with a pale sun, drawn here so that a new
// project needs no art of anyone else's.
std::vector<uint8_t> sky_picture() {
  std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Runs from 0 in the top row to 1 in the bottom row; dividing by kHeight - 1 lets the last
      // row reach the full end colour.
      const double t = double(y) / (kHeight - 1);
      double r = 40 + (230 - 40) * t, g = 60 + (150 - 60) * t, b = 140 + (110 - 140) * t;
      const double d = std::hypot(x - kSunX, y - kSunY);
      if (d < kSunRadius + 1) {
        // Softens the sun's edge over one pixel: at distance 56 or less the cover is 1, at 56.5 it
        // is 0.5 and at 57 it is 0.
        const double cover = std::min(1.0, kSunRadius + 1 - d);
        r += (255 - r) * cover;
        g += (236 - g) * cover;
        b += (160 - b) * cover;
      }
      uint8_t* p = &bgra[(size_t(y) * kWidth + size_t(x)) * 4];
      // Bytes go in BGRA order. The blends stay between their end colours, so the rounded values
      // fit a byte.
      p[0] = uint8_t(std::lround(b));
      p[1] = uint8_t(std::lround(g));
      p[2] = uint8_t(std::lround(r));
      p[3] = 255;
    }
  return bgra;
}

// The message window: a dark panel, translucent, with a light rim.
constexpr int kPanelWidth = 600;
// With the script's x=20 y=360 this size leaves 20 pixels free at the left, right and bottom of
// the 640 x 480 screen.
constexpr int kPanelHeight = 100;
std::vector<uint8_t> panel_picture() {
  std::vector<uint8_t> bgra(size_t(kPanelWidth) * kPanelHeight * 4);
  for (int y = 0; y < kPanelHeight; ++y)
    for (int x = 0; x < kPanelWidth; ++x) {
      // The rim is two pixels wide on all four sides and fully opaque, while the inside has alpha
      // 190 and lets the sky show through.
      const bool rim = x < 2 || y < 2 || x >= kPanelWidth - 2 || y >= kPanelHeight - 2;
      uint8_t* p = &bgra[(size_t(y) * kPanelWidth + size_t(x)) * 4];
      p[0] = rim ? 230 : 60;
      p[1] = rim ? 220 : 30;
      p[2] = rim ? 220 : 20;
      p[3] = rim ? 255 : 190;
    }
  return bgra;
}

// A printf format that takes the title and then the caption; a literal percent sign added here
// would have to be doubled.
const char kProjectIni[] =
    "# The project settings of a new Kestro game (docs/script-language.md lists them all).\n"
    "# The title is the game's short title: the compiled scripts are keyed to it.\n"
    "title = %s\n"
    "caption = %s\n"
    "width = 640\n"
    "height = 480\n"
    "show_window = 1\n"
    "scripts = main.kts\n";

// Written out as it stands, not as a format. Its image names must match the files that command_new
// writes. It sets button to 0 just before the loop, so that an earlier click doesn't end the game
// at once.
const char kMainScript[] =
    "; A new game: a picture, a line in a message window, and a click to end.\n"
    "; The language is in docs/script-language.md, every command in docs/commands.md.\n"
    "system int button = 0 id=146        ; the last mouse button pressed: 1 left, 2 right, 4 "
    "middle\n"
    "system text message = \"\" id=122     ; the text of the message buffer\n"
    "global text line = \"\"\n"
    "\n"
    "; The game starts here, in the task SYSTEM.\n"
    "*SYSTEM_START\n"
    "  layer path=\"sky\" image=\"sky.png\" z=10\n"
    "  layer path=\"window\" image=\"window.png\" z=20 x=20 y=360\n"
    "  text_settings size=22 height=22 color1=0xffffff overlay=1\n"
    "  message_literal text=\"Hello! This is your new game. Click to end it.\"\n"
    "  line = message\n"
    "  message_end\n"
    "  layer_op target=\"window\" draw_text=1 text=line x0=20 y0=38\n"
    "  button = 0\n"
    "*WAIT_FOR_CLICK\n"
    "  wait frames=1\n"
    "  if button == 0\n"
    "    goto WAIT_FOR_CLICK\n"
    "  endif\n"
    "  end\n";

bool write_text(const std::string& path, const std::string& text, std::string* error) {
  return write_file(path, Bytes(text.begin(), text.end()), error);
}

}  // namespace

// kestro-sdk new DIR [--title TEXT]
int command_new(const std::vector<std::string>& args) {
  // Returns 0 for success or help, 2 for a wrong command line and 1 when the folder or a file
  // can't be used.
  std::string dir, title;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::puts(
          "Usage: kestro-sdk new DIR [--title TEXT]\n"
          "Makes a small game project in DIR (a new or empty folder): project.ini, main.kts (a\n"
          "picture, a line of text in a message window, a click to end) and its two pictures.\n"
          "The project folder is also the game folder, so that the pictures are found:\n"
          "  kestro-sdk asm DIR -o DIR\n"
          "  kestro DIR\n"
          "The title (default: the folder's name) is the game's short title.");
      return 0;
    }
    if (a == "--title" && i + 1 < args.size()) {
      // Steps over the value, so a title may itself begin with "-".
      title = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      say_error("new", Text::unknown_option, {a});
      return 2;
    } else if (dir.empty()) {
      dir = a;
    } else {
      say_error("new", Text::too_many_arguments, {a});
      return 2;
    }
  }
  if (dir.empty()) {
    say_error("new", Text::needs_arguments, {"DIR"});
    return 2;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  // A path that doesn't exist yet or an empty folder passes; a plain file or a folder with
  // contents is refused before anything is written.
  if (fs::exists(dir, ec) && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec))) {
    say_error("new", Text::new_not_empty, {dir});
    return 1;
  }
  if (!make_dirs(dir)) {
    say_error("new", Text::cannot_create_folder, {dir});
    return 1;
  }
  // The folder's own name serves as the title: "games/demo" gives "demo". A path ending in "/" has
  // an empty last part, and "." or ".." is no name, so those are resolved against the current
  // folder below.
  if (title.empty()) title = fs::path(dir).lexically_normal().filename().string();
  if (title.empty() || title == "." || title == "..")
    title = fs::absolute(dir, ec).lexically_normal().parent_path().filename().string();
  // Reached when even the full path has no last part, as for the root folder.
  if (title.empty()) title = "New game";

  // The two cuts add at most 200 + 120 = 320 bytes to the template, so the 512 spare bytes are
  // enough; raise them if the cuts grow.
  char ini[sizeof(kProjectIni) + 512];
  std::snprintf(ini, sizeof ini, kProjectIni, title.substr(0, 200).c_str(),
                title.substr(0, 120).c_str());
  const std::string base = dir + "/";
  std::string error;
  const std::vector<uint8_t> sky = sky_picture(), panel = panel_picture();
  // Stops at the first failure, whose text is left in `error`; files written before it stay in the
  // folder.
  if (!write_text(base + "project.ini", ini, &error) ||
      !write_text(base + "main.kts", kMainScript, &error) ||
      !write_png_file(base + "sky.png", sky.data(), kWidth, kHeight, kWidth * 4, false, &error) ||
      !write_png_file(base + "window.png", panel.data(), kPanelWidth, kPanelHeight, kPanelWidth * 4,
                      true, &error)) {
    say_error_text("new", error);
    return 1;
  }
  // For the message alone; the files above are written through the path as it was given.
  const std::string shown = shown_path(dir);
  std::printf("kestro-sdk new: %s\n",
              message_text(Text::new_made, {shown, shown, shown, shown}).c_str());
  return 0;
}

}  // namespace kestro::sdk

/*
 * Turns a list of pictures into one frame-sequence file. Arguments are parsed completely before
 * any picture is opened; then each picture is decoded to BGRA and re-encoded as JPEG, with a
 * second JPEG for alpha on request. The frames collect in memory and the output is written once at
 * the end, so a bad picture stops the command before the output is touched. Usage mistakes return
 * 2, failures while working return 1.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/sjis.h"
#include "codecs/frame_sequence.h"
#include "codecs/image_decoder.h"
#include "codecs/image_writers.h"
#include "tools/sdk/commands.h"
#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/messages.h"
#include "tools/sdk/picture_kind.h"

namespace kestro::sdk {

namespace {

const char kUsage[] =
    "Usage: kestro-sdk sequence PICTURE... -o OUT [--alpha] [--quality 1-100]\n"
    "                           [--values V1 V2 V3]\n"
    "Writes a frame-sequence file (shown frame by frame in a layer by the sequence command) from\n"
    "pictures (PNG, BMP, JPEG, GIF, WebP or .kcg), one frame each, in the order given.\n"
    "  --alpha    keeps each picture's alpha as a second JPEG (alpha mode 1)\n"
    "  --quality  JPEG quality of the frames (default 90)\n"
    "  --values   the three values the sequence query reads (default 0 0 0)\n";

// The whole text must be a number within the inclusive range, so "90x" is refused. The empty text
// needs its own test because strtol leaves `end` on the terminating zero there. On failure `*out`
// keeps its value.
bool parse_int(const std::string& text, long low, long high, int32_t* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < low || v > high) return false;
  *out = int32_t(v);
  return true;
}

// The picture at `path` decoded to BGRA; false after saying why.
bool read_picture(const std::string& path, DecodedImage& image) {
  const uint8_t kind = picture_kind(path);
  if (kind == kKindOther) {
    say_error("sequence", Text::kcg_not_a_picture, {path});
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    say_error("sequence", Text::cannot_read, {path});
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors(stop);
  // The log, display and message box callbacks do nothing, so what the decoder reports through
  // them is dropped and the user gets the single message below.
  errors.set_log_sink([](int, const std::string&, const ErrorLocation&) {});
  errors.set_display([](const std::string&, const std::string&, const ErrorLocation&) {});
  DecodeContext context;
  context.errors = &errors;
  context.message_box = [](std::string_view) {};
  if (decode_image(bytes, kind, utf8_to_sjis(path), image, context) != 0) {
    say_error_text("sequence", path + ": " + message_text(Text::kcg_damaged));
    return false;
  }
  return true;
}

}  // namespace

// kestro-sdk sequence PICTURE... -o OUT
int command_sequence(const std::vector<std::string>& args) {
  std::vector<std::string> pictures;
  std::string out;
  bool alpha = false;
  int32_t quality = 90;
  int32_t values[3] = {0, 0, 0};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option left without its value matches no branch of its own and ends up at the
    // unknown-option error, since it starts with "-".
    const bool has_value = i + 1 < args.size();
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "-o" && has_value) {
      out = args[++i];
    } else if (a == "--alpha") {
      alpha = true;
    } else if (a == "--quality" && has_value) {
      if (!parse_int(args[++i], 1, 100, &quality)) {
        say_error("sequence", Text::option_takes, {"--quality", "1..100"});
        return 2;
      }
    } else if (a == "--values" && i + 3 < args.size()) {
      // Each value is consumed here, so a negative one such as -5 is not mistaken for an option.
      for (int32_t& v : values)
        if (!parse_int(args[++i], INT32_MIN, INT32_MAX, &v)) {
          say_error("sequence", Text::option_takes, {"--values", "three integers"});
          return 2;
        }
    } else if (!a.empty() && a[0] == '-') {
      say_error("sequence", Text::unknown_option, {a});
      return 2;
    } else {
      pictures.push_back(a);
    }
  }
  // Checked after the loop because pictures and options may come in any order.
  if (pictures.empty() || out.empty()) {
    say_error("sequence", Text::needs_arguments, {"PICTURE... -o OUT"});
    return 2;
  }
  std::vector<codecs::FrameImages> frames;
  for (const std::string& path : pictures) {
    DecodedImage image;
    if (!read_picture(path, image)) return 1;
    // The picture takes a pointer to the pixels of `image`, which therefore has to live until both
    // encodings are done. A row is 4 bytes per pixel, 2560 for a width of 640.
    const SavedPicture picture{image.pixels.data(), image.width, image.height,
                               size_t(image.width) * 4, alpha};
    frames.push_back({encode_jpeg(picture, quality),
                      alpha ? encode_jpeg_alpha(picture, quality) : std::vector<uint8_t>{}});
    // An empty result means the encoding failed. The alpha part is tested only when requested,
    // because otherwise it is empty on purpose.
    if (frames.back().colour.empty() || (alpha && frames.back().alpha.empty())) {
      say_error_text("sequence", path + ": " + message_text(Text::kcg_damaged));
      return 1;
    }
  }
  const auto file =
      codecs::write_frame_sequence(frames, alpha ? 1 : 0, values[0], values[1], values[2]);
  std::string error;
  if (!write_file(out, file, &error)) {
    say_error_text("sequence", error);
    return 1;
  }
  std::printf("%s: %zu frames, %zu bytes\n", out.c_str(), frames.size(), file.size());
  return 0;
}

}  // namespace kestro::sdk

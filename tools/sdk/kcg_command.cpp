/*
 * Turns a command line into one picture conversion: the arguments are checked and gathered into
 * KcgOptions, the input is read whole and decoded, and write_kcg packs the pixels before
 * write_file puts the result in place. Each stage ends the command when it fails, so the output
 * path is not touched until decoding and packing have both succeeded. The exit code is 2 for a bad
 * command line, 1 for a failure with the files or the picture, and 0 for success or help.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "base/errors.h"
#include "base/sjis.h"
#include "codecs/image_decoder.h"
#include "tools/sdk/commands.h"
#include "tools/sdk/kcg_writer.h"
#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/messages.h"
#include "tools/sdk/picture_kind.h"

namespace kestro::sdk {

namespace {

const char kUsage[] =
    "Usage: kestro-sdk kcg IN -o OUT.kcg [--method zlib|snappy|webp|raw] [--split ROW]\n"
    "                      [--level 0-9] [--quality 0-100]\n"
    "Converts a picture (PNG, BMP, JPEG, GIF, WebP or .kcg) into the engine's .kcg format.\n"
    "  --method   how the pixels are stored (default zlib)\n"
    "  --split    first row of the second part; the parts decode in parallel (default: half)\n"
    "  --level    zlib level (default 9)\n"
    "  --quality  lossy WebP at this quality; without it WebP is lossless\n";

// The number comes from the decoder's error report. One without a case of its own gets the general
// text, and the caller prints the number beside it.
const char* explain(int number) {
  switch (number) {
    case 100070:
      return "not a BMP file";
    case 100080:
      return "the BMP pixel offset is below 11";
    case 100090:
      return "compressed 4- or 8-bit BMP files are not supported";
    case 100091:
      return "a side of the picture is outside 1..8192";
    case 100092:
      return "top-down BMP files are not supported";
    case 100200:
      return "damaged PNG file";
    default:
      return "damaged or unsupported file";
  }
}

// The whole text must be a number: "12x" is refused because strtol stops at the x. Empty text
// needs its own test, since there the end pointer also rests on a zero byte. A number too large
// for long comes back as the limit of long, which lies outside the ranges used here. On failure
// *out keeps its value.
bool parse_int(const std::string& text, int low, int high, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < low || v > high) return false;
  *out = int(v);
  return true;
}

}  // namespace

// kestro-sdk kcg IN -o OUT.kcg
int command_kcg(const std::vector<std::string>& args) {
  std::string in, out;
  KcgOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that takes a value matches its branch when another argument follows. As the last
    // argument it falls through to the unknown-option branch instead.
    const bool has_value = i + 1 < args.size();
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "-o" && has_value) {
      out = args[++i];
    } else if (a == "--method" && has_value) {
      const std::string m = args[++i];
      if (m == "raw")
        options.method = kcg::kRaw;
      else if (m == "zlib")
        options.method = kcg::kZlib;
      else if (m == "snappy")
        options.method = kcg::kSnappy;
      else if (m == "webp")
        options.method = kcg::kWebp;
      else {
        say_error("kcg", Text::kcg_unknown_method, {m});
        return 2;
      }
    } else if (a == "--split" && has_value) {
      if (!parse_int(args[++i], 0, 8192, &options.split_row)) {
        say_error("kcg", Text::option_takes, {"--split", "0..8192"});
        return 2;
      }
    } else if (a == "--level" && has_value) {
      if (!parse_int(args[++i], 0, 9, &options.zlib_level)) {
        say_error("kcg", Text::option_takes, {"--level", "0..9"});
        return 2;
      }
    } else if (a == "--quality" && has_value) {
      if (!parse_int(args[++i], 0, 100, &options.webp_quality)) {
        say_error("kcg", Text::option_takes, {"--quality", "0..100"});
        return 2;
      }
    } else if (!a.empty() && a[0] == '-') {
      say_error("kcg", Text::unknown_option, {a});
      return 2;
    } else if (in.empty()) {
      in = a;
    } else {
      say_error("kcg", Text::too_many_arguments, {a});
      return 2;
    }
  }
  if (in.empty() || out.empty()) {
    say_error("kcg", Text::needs_arguments, {"IN -o OUT.kcg"});
    return 2;
  }
  const uint8_t kind = picture_kind(in);
  if (kind == kKindOther) {
    say_error("kcg", Text::kcg_not_a_picture, {in});
    return 1;
  }
  std::ifstream file(in, std::ios::binary);
  if (!file) {
    say_error("kcg", Text::cannot_read, {in});
    return 1;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());

  std::atomic<uint8_t> stop{0};
  ErrorReporter errors(stop);
  int number = 0;
  std::string box;
  // Keeps the number of the last logged error for the message below; 0 means that none was logged.
  // The empty display callback leaves the wording and the printing to this command.
  errors.set_log_sink([&](int n, const std::string&, const ErrorLocation&) { number = n; });
  errors.set_display([](const std::string&, const std::string&, const ErrorLocation&) {});
  DecodeContext context;
  context.errors = &errors;
  // The decoder passes its text in Shift-JIS, while the messages here are built in UTF-8.
  context.message_box = [&](std::string_view text) { box = sjis_to_utf8(text); };
  DecodedImage image;
  const int result = decode_image(bytes, kind, utf8_to_sjis(in), image, context);
  if (result != 0) {
    // The most exact cause wins: a logged number first, then the text meant for a message box,
    // then the general "damaged" message.
    if (number)
      say_error_text("kcg",
                     in + ": " + explain(number) + " (error " + std::to_string(number) + ")");
    else
      say_error_text("kcg", in + ": " + (box.empty() ? message_text(Text::kcg_damaged) : box));
    return 1;
  }
  Bytes kcg;
  std::string error;
  // The order matters: when write_kcg fails, the || skips write_file and an existing output file
  // stays as it was. Both leave their reason in the same string.
  if (!write_kcg(image.pixels.data(), image.width, image.height, options, &kcg, &error) ||
      !write_file(out, kcg, &error)) {
    say_error_text("kcg", error);
    return 1;
  }
  std::printf("%s: %dx%d, %zu bytes\n", out.c_str(), image.width, image.height, kcg.size());
  return 0;
}

}  // namespace kestro::sdk

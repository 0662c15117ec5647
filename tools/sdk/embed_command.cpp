/*
 * Joins a runtime program and a pack archive into one executable, built whole in memory and then
 * written in a single call. The layout is program, marker block, preview picture, archive,
 * trailer; the marker block is given the archive's offset and the picture's length, the trailer
 * the program's length. Arguments are checked first, then the inputs are read, so bad input ends
 * the command before the output is written. A title sends the archive through archive_with_title,
 * which rebuilds it by way of a temporary file; without one its bytes go in unchanged.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "shell/packaged.h"
#include "tools/sdk/commands.h"
#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/messages.h"
#include "tools/sdk/pack_reading.h"
#include "tools/sdk/pack_writer.h"

namespace kestro::sdk {

namespace {

constexpr const char* kSettingsEntry = "kestro.ini";

// The archive's bytes with kestro.ini (title = `title`) in place of any it had: the other entries
// are copied as they are stored. Written beside `out` and read back, then removed.
bool archive_with_title(const OpenedArchive& archive, const std::string& title,
                        const std::string& out, std::string& data, std::string* error) {
  std::vector<PackInput> inputs;
  for (const PackRecord& r : archive.records) {
    // Dropped because a fresh one is added below; keeping it would leave two entries of the same
    // name.
    if (r.name == kSettingsEntry) continue;
    PackInput in;
    in.name = r.name;
    in.kind = r.kind;
    PackInput::Prepared p;
    p.packing = r.packing;
    p.size = r.size;
    if (!read_stored(archive, r, p.stored)) {
      *error = message_text(Text::cannot_read, {shown_path(r.name)});
      return false;
    }
    in.prepared = std::move(p);
    inputs.push_back(std::move(in));
  }
  const std::string ini = "# Written by kestro-sdk embed\ntitle = " + title + "\n";
  PackInput settings;
  settings.name = kSettingsEntry;
  settings.kind = 0;
  // The size equals the number of stored bytes, as the text goes in unpacked.
  settings.prepared = PackInput::Prepared{0, uint32_t(ini.size()), {ini.begin(), ini.end()}};
  inputs.push_back(std::move(settings));
  // The settings entry was added last, so sorting moves it to its place by name. Names compare
  // byte by byte: Z.txt comes before a.txt.
  std::sort(inputs.begin(), inputs.end(),
            [](const PackInput& a, const PackInput& b) { return a.name < b.name; });
  PackOptions options;
  options.quiet = true;
  options.verb = "embed";
  const std::string temporary = out + ".archive.tmp";
  const bool ok = write_pack(temporary, inputs, options, error) && read_file(temporary, &data);
  // Cleanup runs after failure as well as success. The error_code form does not throw, and a
  // failed removal leaves the result as it was.
  std::error_code ec;
  std::filesystem::remove(temporary, ec);
  return ok;
}

}  // namespace

// kestro-sdk embed RUNTIME ARCHIVE -o OUT [--title TEXT] [--screen-saver PREVIEW]
int command_embed(const std::vector<std::string>& args) {
  std::string runtime, archive, out, preview, title;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::puts(
          "Usage: kestro-sdk embed RUNTIME ARCHIVE.kpf -o GAME [--title TEXT]\n"
          "                        [--screen-saver PREVIEW]\n"
          "Makes a packaged executable: the runtime with the pack archive appended, so that the\n"
          "game runs from the one file (its loose files and other archives are not read).\n"
          "A runtime that is already packaged is stripped of its data first.\n"
          "The game's title (the key of its compiled scripts) comes from the kestro.ini in the\n"
          "archive, which an archive of the folder that 'kestro-sdk asm' wrote holds; --title\n"
          "puts one with TEXT into the executable's copy of the archive instead. Either way the\n"
          "game starts with a double-click, without --title.\n"
          "With --screen-saver, PREVIEW (a picture file) is carried for the screen-saver\n"
          "preview and the executable is marked as a screen saver.");
      return 0;
    }
    // An option without its value fails the size test and falls through to the dash test: 'embed a
    // b -o' reports -o as an unknown option and returns 2.
    if (a == "-o" && i + 1 < args.size())
      out = args[++i];
    else if (a == "--screen-saver" && i + 1 < args.size())
      preview = args[++i];
    else if (a == "--title" && i + 1 < args.size())
      title = args[++i];
    else if (!a.empty() && a[0] == '-') {
      say_error("embed", Text::unknown_option, {a});
      return 2;
    } else if (runtime.empty())
      runtime = a;
    else if (archive.empty())
      archive = a;
    else {
      say_error("embed", Text::too_many_arguments, {a});
      return 2;
    }
  }
  if (runtime.empty() || archive.empty() || out.empty()) {
    say_error("embed", Text::needs_arguments, {"RUNTIME ARCHIVE -o GAME"});
    return 2;
  }
  std::string exe, data, picture, error;
  if (!read_file(runtime, &exe) || exe.empty()) {
    say_error("embed", Text::cannot_read, {runtime});
    return 1;
  }
  OpenedArchive check;
  if (!open_archive(archive, check, &error) || !read_file(archive, &data)) {
    // read_file takes no error string, so an archive that opens but cannot be read whole gets its
    // message here.
    if (error.empty()) error = message_text(Text::cannot_read, {archive});
    say_error_text("embed", error);
    return 1;
  }
  if (!preview.empty() && (!read_file(preview, &picture) || picture.empty())) {
    say_error("embed", Text::embed_cannot_read_preview, {preview});
    return 1;
  }
  if (!title.empty()) {
    if (!archive_with_title(check, title, out, data, &error)) {
      say_error_text("embed", error);
      return 1;
    }
  } else if (std::none_of(check.records.begin(), check.records.end(),
                          [](const PackRecord& r) { return r.name == kSettingsEntry; })) {
    // It still runs when started with --title, so this is said but not refused.
    std::fprintf(stderr, "kestro-sdk embed: %s%s\n", message_text(Text::warning_prefix).c_str(),
                 message_text(Text::embed_no_title, {archive}).c_str());
  }
  // The cut must only shorten, since resizing to a greater length would pad the program with zero
  // bytes. A packaged file of 5000 bytes with image_length 3000 keeps its first 3000.
  auto info = detect_packaged(runtime);
  if (info && info->image_length > 0 && size_t(info->image_length) < exe.size())
    exe.resize(size_t(info->image_length));
  // Where the archive will begin, which holds only if the marker block is exactly kMarkerBlockSize
  // bytes long. The limit on the total keeps the int32_t casts below lossless: 2,000,000,000 bytes
  // of program with a 200,000,000 byte archive is refused.
  const uint64_t data_start = exe.size() + kMarkerBlockSize + picture.size();
  if (exe.size() == 4 || data_start + data.size() + kTrailerSize > uint64_t(INT32_MAX)) {
    say_error("embed", Text::embed_too_large);
    return 1;
  }
  std::string whole = exe;
  whole += packaged_marker_block(int64_t(data_start), int32_t(picture.size()));
  whole += picture;
  whole += data;
  whole += packaged_trailer(int32_t(exe.size()));
  const std::string parent = std::filesystem::path(out).parent_path().string();
  // A bare file name has no parent, so no folder is made. Mode 0777 asks for execute permission,
  // as the output is a program.
  if ((!parent.empty() && !make_dirs(parent)) ||
      !write_file(out, std::span(reinterpret_cast<const uint8_t*>(whole.data()), whole.size()),
                  &error, 0777)) {
    if (error.empty()) error = message_text(Text::cannot_create_folder, {parent});
    say_error_text("embed", error);
    return 1;
  }
  return 0;
}

}  // namespace kestro::sdk

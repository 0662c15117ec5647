#include <cstdio>
#include <cstring>
#include <filesystem>

#include "shell/packaged.h"
#include "tools/sdk/commands.h"
#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/pack_reading.h"

namespace kestro::sdk {

// kestro-sdk embed RUNTIME ARCHIVE -o OUT [--screen-saver PREVIEW]
int command_embed(const std::vector<std::string>& args) {
  std::string runtime, archive, out, preview;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::puts(
          "Usage: kestro-sdk embed RUNTIME ARCHIVE.kpf -o GAME [--screen-saver PREVIEW]\n"
          "Makes a packaged executable: the runtime with the pack archive appended, so that the\n"
          "game runs from the one file (its loose files and other archives are not read).\n"
          "A runtime that is already packaged is stripped of its data first.\n"
          "With --screen-saver, PREVIEW (a picture file) is carried for the screen-saver\n"
          "preview and the executable is marked as a screen saver.");
      return 0;
    }
    if (a == "-o" && i + 1 < args.size())
      out = args[++i];
    else if (a == "--screen-saver" && i + 1 < args.size())
      preview = args[++i];
    else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "kestro-sdk embed: unknown option '%s'\n", a.c_str());
      return 2;
    } else if (runtime.empty())
      runtime = a;
    else if (archive.empty())
      archive = a;
    else {
      std::fputs("kestro-sdk embed: too many arguments\n", stderr);
      return 2;
    }
  }
  if (runtime.empty() || archive.empty() || out.empty()) {
    std::fputs("kestro-sdk embed: needs RUNTIME, ARCHIVE and -o GAME (see --help)\n", stderr);
    return 2;
  }
  std::string exe, data, picture, error;
  if (!read_file(runtime, &exe) || exe.empty()) {
    std::fprintf(stderr, "kestro-sdk embed: cannot read %s\n", runtime.c_str());
    return 1;
  }
  OpenedArchive check;
  if (!open_archive(archive, check, &error) || !read_file(archive, &data)) {
    std::fprintf(stderr, "kestro-sdk embed: %s\n",
                 error.empty() ? ("cannot read " + archive).c_str() : error.c_str());
    return 1;
  }
  if (!preview.empty() && (!read_file(preview, &picture) || picture.empty())) {
    std::fprintf(stderr, "kestro-sdk embed: cannot read the preview %s\n", preview.c_str());
    return 1;
  }
  auto info = detect_packaged(runtime);
  if (info && info->image_length > 0 && size_t(info->image_length) < exe.size())
    exe.resize(size_t(info->image_length));
  const uint64_t data_start = exe.size() + kMarkerBlockSize + picture.size();
  if (exe.size() == 4 || data_start + data.size() + kTrailerSize > uint64_t(INT32_MAX)) {
    std::fputs("kestro-sdk embed: the packaged executable would be larger than 2 GiB\n", stderr);
    return 1;
  }
  std::string whole = exe;
  whole += packaged_marker_block(int64_t(data_start), int32_t(picture.size()));
  whole += picture;
  whole += data;
  whole += packaged_trailer(int32_t(exe.size()));
  const std::string parent = std::filesystem::path(out).parent_path().string();
  if ((!parent.empty() && !make_dirs(parent)) ||
      !write_file(out, std::span(reinterpret_cast<const uint8_t*>(whole.data()), whole.size()),
                  &error, 0777)) {
    if (error.empty()) error = "cannot create the folder " + parent;
    std::fprintf(stderr, "kestro-sdk embed: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace kestro::sdk

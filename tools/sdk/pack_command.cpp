/*
 * Turns a folder into a pack archive for the pack and update verbs. Both share one argument
 * parser, let collect_folder build the PackInput list and hand it to write_pack; update adds a
 * step in between that drops files already held unchanged by an --against archive. The list
 * carries disk paths, not contents, so write_pack reads the files itself. Exit codes are 0 for
 * success or shown help, 1 for a failure while reading or writing, and 2 for bad usage.
 */
#include <cstdio>

#include "resources/pack_entry.h"
#include "tools/sdk/commands.h"
#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/messages.h"
#include "tools/sdk/pack_reading.h"
#include "tools/sdk/pack_writer.h"

namespace kestro::sdk {

namespace {

const char kPackHelp[] =
    "Usage: kestro-sdk pack FOLDER -o ARCHIVE.kpf [options]\n"
    "Packs every file under FOLDER into a pack archive. Entry names are the paths relative to\n"
    "FOLDER with backslashes, lower-cased; kind codes come from the file extensions. A .kcg\n"
    "picture is entered under the name of its .png (bg.kcg as bg.png), so scripts name it as\n"
    "the picture it was made from.\n"
    "\n"
    "Options:\n"
    "  --raw           store every entry as it is\n"
    "  --zlib          compress every entry with zlib\n"
    "                  (default: zlib, except for formats that are already compressed and for\n"
    "                  entries that zlib does not make smaller)\n"
    "  --level N       zlib level 0..9 (default 6)\n"
    "  --no-recovery   leave out the 1 KiB recovery blocks\n"
    "  --quiet         no progress line\n";

const char kUpdateHelp[] =
    "Usage: kestro-sdk update FOLDER -o updateN.kpf [--against ARCHIVE]... [options]\n"
    "Makes an update archive (update1.kpf .. update9.kpf): its entries win over the same names\n"
    "in every other archive of the game, and a higher number wins over a lower one.\n"
    "With --against, files whose contents equal the entry of the same name in one of the given\n"
    "archives are left out, so the update holds only what changed.\n"
    "Takes the options of 'pack' (--raw, --zlib, --level N, --no-recovery, --quiet).\n";

// Parses the options shared by pack and update; 0 done, 2 bad usage, 1 --help shown.
int parse_pack_args(const char* verb, const char* help, const std::vector<std::string>& args,
                    std::string& folder, std::string& out, PackOptions& options,
                    std::vector<std::string>* against) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves the loop's own index past it, so it
    // is not parsed again as an option or a folder. A value that begins with a dash is accepted as
    // it stands.
    auto value = [&](std::string* v) {
      if (i + 1 >= args.size()) {
        say_error(verb, Text::option_needs_value, {a});
        return false;
      }
      *v = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::fputs(help, stdout);
      return 1;
    } else if (a == "-o") {
      if (!value(&out)) return 2;
    } else if (a == "--raw") {
      options.compression = Compression::stored;
    } else if (a == "--zlib") {
      options.compression = Compression::zlib;
    } else if (a == "--no-recovery") {
      options.recovery = false;
    } else if (a == "--quiet") {
      options.quiet = true;
    } else if (a == "--level") {
      if (!value(&v)) return 2;
      if (!parse_level(v, &options.level)) {
        say_error(verb, Text::option_takes, {"--level", "0..9"});
        return 2;
      }
    } else if (a == "--against" && against) {
      // Only update passes a list here. For pack the pointer is null, so --against falls through
      // to the unknown option branch.
      if (!value(&v)) return 2;
      against->push_back(v);
    } else if (!a.empty() && a[0] == '-') {
      say_error(verb, Text::unknown_option, {a});
      return 2;
    } else if (folder.empty()) {
      folder = a;
    } else {
      say_error(verb, Text::too_many_arguments, {a});
      return 2;
    }
  }
  // Checked after the loop because the folder and -o may come in either order.
  if (folder.empty() || out.empty()) {
    say_error(verb, Text::needs_arguments, {"FOLDER -o ARCHIVE"});
    return 2;
  }
  return 0;
}

}  // namespace

// kestro-sdk pack FOLDER -o ARCHIVE
int command_pack(const std::vector<std::string>& args) {
  std::string folder, out, error;
  PackOptions options;
  // Help is a success for the shell, so 1 becomes 0 while bad usage stays 2.
  if (int r = parse_pack_args("pack", kPackHelp, args, folder, out, options, nullptr))
    return r == 1 ? 0 : r;
  std::vector<PackInput> inputs;
  // The output path is also the exclude path: an archive left in FOLDER by an earlier run would
  // otherwise be packed into its own successor. A failed collection skips the write, and either
  // step leaves its reason in error.
  if (!collect_folder(folder, inputs, &error, out) || !write_pack(out, inputs, options, &error)) {
    say_error_text("pack", error);
    return 1;
  }
  if (!options.quiet) std::printf("%s: %zu entries\n", out.c_str(), inputs.size());
  return 0;
}

// kestro-sdk update FOLDER -o updateN.kpf [--against ARCHIVE]...
int command_update(const std::vector<std::string>& args) {
  std::string folder, out, error;
  PackOptions options;
  options.verb = "update";
  std::vector<std::string> against;
  if (int r = parse_pack_args("update", kUpdateHelp, args, folder, out, options, &against))
    return r == 1 ? 0 : r;
  // Tested before the folder is scanned, so a wrong name costs no disk work and writes nothing.
  if (!is_update_archive_name(out)) {
    say_error("update", Text::update_bad_name, {out});
    return 2;
  }
  std::vector<PackInput> inputs;
  if (!collect_folder(folder, inputs, &error, out)) {
    say_error_text("update", error);
    return 1;
  }
  // Sized once and filled in place. Every base archive has to open before the first file is
  // compared, and its source stays open for the entry reads below.
  std::vector<OpenedArchive> bases(against.size());
  for (size_t i = 0; i < against.size(); ++i)
    if (!open_archive(against[i], bases[i], &error)) {
      say_error_text("update", error);
      return 1;
    }
  size_t unchanged = 0;
  if (!bases.empty()) {
    std::vector<PackInput> changed;
    for (auto& in : inputs) {
      std::string text;
      if (!read_file(in.disk_path, &text)) {
        say_error("update", Text::cannot_read, {in.disk_path});
        return 1;
      }
      bool same = false;
      // One equal entry in one of the archives is enough to leave the file out. The loops don't
      // break, but once same is set the remaining records are skipped without being read.
      for (const auto& b : bases)
        for (const auto& r : b.records) {
          // Name and size come from the index, so an entry is only unpacked when both agree. The
          // size test must come first also because std::equal below is given no end for text.
          if (same || r.name != in.name || r.size != text.size()) continue;
          FileBuffer data;
          // An entry that can't be read counts as different, which keeps the file in the update.
          if (read_pack_entry(*b.source, r, data).status == PackEntryStatus::ok)
            same =
                std::equal(data.begin(), data.end(), reinterpret_cast<const uint8_t*>(text.data()));
        }
      if (same)
        ++unchanged;
      else
        changed.push_back(std::move(in));
    }
    // Files were moved over in order, so the list is still sorted by name.
    inputs = std::move(changed);
  }
  if (!write_pack(out, inputs, options, &error)) {
    say_error_text("update", error);
    return 1;
  }
  if (!options.quiet)
    std::printf("%s: %zu entries (%zu unchanged files left out)\n", out.c_str(), inputs.size(),
                unchanged);
  return 0;
}

}  // namespace kestro::sdk

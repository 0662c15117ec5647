// The verbs that read archives: list, extract, verify.
#include <sys/stat.h>

#include <cstdio>
#include <map>

#include "base/hash.h"
#include "base/sjis.h"
#include "resources/file_request.h"
#include "resources/loose_files.h"
#include "resources/names.h"
#include "resources/pack_entry.h"
#include "resources/pack_format.h"
#include "resources/pack_recovery.h"
#include "tools/sdk/commands.h"
#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/messages.h"
#include "tools/sdk/pack_reading.h"
#include "tools/sdk/pack_writer.h"
#include "tools/sdk/progress.h"

namespace kestro::sdk {

namespace {

// An unknown packing gives "?" instead of an error, so list can still show the entry's row.
const char* packing_name(uint8_t p) {
  return p == pack::kStored ? "raw" : p == pack::kZlib ? "zlib" : "?";
}

// Looks at the four bytes right behind the stored data: if one of them is not zero, a recovery
// block follows. The | operators bind before &&, so the bytes are combined first and only looked
// at after a successful read. A failed read counts as no block.
bool has_recovery(const OpenedArchive& a, const PackRecord& r) {
  uint8_t b[4];
  return a.source->read(r.data_offset + r.stored_size, b, 4) && b[0] | b[1] | b[2] | b[3];
}

// What the runtime would report for an entry that it cannot read; nullptr when it reads it.
const char* entry_problem(PackEntryStatus status) {
  switch (status) {
    case PackEntryStatus::ok:
      return nullptr;
    case PackEntryStatus::damaged:
      return "damaged beyond repair (error 104100)";
    case PackEntryStatus::buffer_too_small:
      return "the compressed stream inflates past its size (error 900040)";
    case PackEntryStatus::inflate_failed:
      return "the compressed stream cannot be inflated (error 106010)";
    case PackEntryStatus::out_of_memory:
      return "its size is more than an entry can hold (error 104030)";
    case PackEntryStatus::bad_packing:
      return "unknown packing (error 901040)";
  }
  // Reached only by a status outside the cases above; it keeps such a value from passing as
  // nullptr, which means readable.
  return "unreadable";
}

// The stored bytes of an entry that reads well, as the runtime takes them: a raw entry's `size`
// bytes, a compressed entry's `stored size` bytes; repaired where the runtime repairs them.
bool stored_as_read(const OpenedArchive& a, const PackRecord& r, bool repaired,
                    std::vector<uint8_t>& stored) {
  // The runtime's own read already returns a raw entry repaired, so `repaired` plays no part here.
  // A raw entry is not packed, so the data read is also what gets stored.
  if (r.packing == pack::kStored) {
    FileBuffer data;
    if (read_pack_entry(*a.source, r, data).status != PackEntryStatus::ok) return false;
    stored.assign(data.begin(), data.end());
    return true;
  }
  // A compressed entry cannot go through that read, which would hand back inflated data. Its bytes
  // are taken as they lie in the archive, and the repair is done again on them if the earlier
  // check needed one. The recovery block starts where the stored bytes end: with data at 100 and a
  // stored size of 50, at 150.
  if (!read_stored(a, r, stored)) return false;
  return !repaired || check_and_repair(std::span<uint8_t>(stored), r.checksum, *a.source,
                                       r.data_offset + r.stored_size) == RepairResult::repaired;
}

// Matches anywhere in the arguments, even as the value of another option. The commands call it
// before they parse, so help works with otherwise wrong arguments and exits with 0.
bool wants_help(const std::vector<std::string>& args, const char* help) {
  for (const auto& a : args)
    if (a == "--help" || a == "-h") {
      std::fputs(help, stdout);
      return true;
    }
  return false;
}

}  // namespace

// kestro-sdk list ARCHIVE
int command_list(const std::vector<std::string>& args) {
  static const char kHelp[] =
      "Usage: kestro-sdk list ARCHIVE.kpf\n"
      "Lists the entries of a pack archive: kind code, packing, size, stored size, whether a\n"
      "recovery block follows, and the name.\n";
  if (wants_help(args, kHelp)) return 0;
  // Wrong usage exits with 2 and an archive that cannot be opened with 1; the other verbs keep to
  // the same split.
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    say_error("list", Text::needs_arguments, {"ARCHIVE"});
    return 2;
  }
  OpenedArchive a;
  std::string error;
  if (!open_archive(args[0], a, &error)) {
    say_error_text("list", error);
    return 1;
  }
  std::printf("version %d, %zu entries\n", a.header.version, a.records.size());
  std::printf("%4s %-4s %10s %10s %-3s %s\n", "kind", "pack", "size", "stored", "rec", "name");
  for (const auto& r : a.records)
    std::printf("%4u %-4s %10u %10u %-3s %s\n", r.kind, packing_name(r.packing), r.size,
                r.stored_size, has_recovery(a, r) ? "yes" : "no", sjis_to_utf8(r.name).c_str());
  return 0;
}

// kestro-sdk extract ARCHIVE -o FOLDER [NAME...]
int command_extract(const std::vector<std::string>& args) {
  static const char kHelp[] =
      "Usage: kestro-sdk extract ARCHIVE.kpf -o FOLDER [NAME...] [--quiet]\n"
      "Writes the entries of a pack archive (or only the NAMEs given, without regard to case)\n"
      "as files under FOLDER, with backslashes as folders and names in UTF-8. Damaged entries\n"
      "are repaired from their recovery blocks when they can be; an entry that cannot be read,\n"
      "or whose name would leave FOLDER, is reported and skipped (exit status 1).\n";
  if (wants_help(args, kHelp)) return 0;
  std::string archive, out;
  std::vector<std::string> wanted;
  bool quiet = false;
  for (size_t i = 0; i < args.size(); ++i) {
    // An -o in last place has no value, so it falls through to the option branch below and is
    // reported as unknown. The first plain argument is the archive and later ones are entry names,
    // brought into the archive's form, Shift-JIS with backslashes: bg/sky.png is looked up as
    // bg\sky.png.
    if (args[i] == "-o" && i + 1 < args.size())
      out = args[++i];
    else if (args[i] == "--quiet")
      quiet = true;
    else if (!args[i].empty() && args[i][0] == '-') {
      say_error("extract", Text::unknown_option, {args[i]});
      return 2;
    } else if (archive.empty())
      archive = args[i];
    else
      wanted.push_back(replace_sjis_char(utf8_to_sjis(args[i]), '/', '\\'));
  }
  if (archive.empty() || out.empty()) {
    say_error("extract", Text::needs_arguments, {"ARCHIVE -o FOLDER"});
    return 2;
  }
  OpenedArchive a;
  std::string error;
  if (!open_archive(archive, a, &error)) {
    say_error_text("extract", error);
    return 1;
  }
  // Points into a.records, which must therefore stay unchanged until the extraction loop is done.
  std::vector<const PackRecord*> chosen;
  // Runs parallel to `wanted`, so that names which match no entry can be reported afterwards.
  std::vector<bool> matched(wanted.size(), false);
  uint64_t total = 0;
  for (const auto& r : a.records) {
    bool take = wanted.empty();
    // Goes on after a match, so that a name given twice, or in two spellings that differ in case,
    // is marked as found each time. The entry itself is still chosen once.
    for (size_t i = 0; i < wanted.size(); ++i)
      if (sjis_equal_ignore_case(r.name, wanted[i])) take = matched[i] = true;
    if (take) {
      chosen.push_back(&r);
      total += r.size;
    }
  }
  int status = 0;
  // A missing name sets the exit status but does not stop the others from being extracted.
  for (size_t i = 0; i < wanted.size(); ++i)
    if (!matched[i]) {
      say_error("extract", Text::extract_no_entry, {shown_path(sjis_to_utf8(wanted[i]))});
      status = 1;
    }
  if (!make_dirs(out)) {
    say_error("extract", Text::cannot_create_folder, {out});
    return 1;
  }
  Progress progress("extract", total, chosen.size(), quiet);
  for (const PackRecord* r : chosen) {
    const std::string shown = sjis_to_utf8(r->name);
    // Empty for a name that would lead out of the output folder; that entry is skipped and the
    // loop goes on.
    auto parts = split_relative_name(r->name);
    if (!parts) {
      say_error("extract", Text::extract_would_leave, {shown_path(shown)});
      status = 1;
      continue;
    }
    std::vector<std::string> on_disk;
    for (const auto& part : *parts) on_disk.push_back(sjis_to_utf8(part));
    // A .kcg picture is packed under the name of its .png; on disk it gets its own extension
    // back, so that packing the folder again gives the same entry.
    std::string& file = on_disk.back();
    // Turns sky.png into sky.kcg for a picture of this kind. The length must exceed 4, so a file
    // called just .png keeps its name.
    if (r->kind == kKindKcg && file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0)
      file.replace(file.size() - 4, 4, ".kcg");
    FileBuffer data;
    PackEntryRead rr = read_pack_entry(*a.source, *r, data);
    if (rr.status != PackEntryStatus::ok) {
      say_error("extract", Text::extract_beyond_repair, {shown_path(shown)});
      status = 1;
      continue;
    }
    // A repaired entry is mentioned but leaves the exit status alone, since its data is written in
    // full.
    if (rr.repaired) say_error("extract", Text::extract_repaired, {shown_path(shown)});
    // Names come from the archive: they are written only through real folders under FOLDER.
    if (!write_file_below(out, on_disk, data, &error)) {
      say_error_text("extract", error);
      status = 1;
    }
    // Counts the unpacked size, the same measure that `total` was summed from.
    progress.advance(r->size, shown);
  }
  return status;
}

// kestro-sdk verify ARCHIVE [--repair OUT]
int command_verify(const std::vector<std::string>& args) {
  static const char kHelp[] =
      "Usage: kestro-sdk verify ARCHIVE.kpf [--repair NEW.kpf] [--quiet]\n"
      "Reads every entry of a pack archive as the runtime does (raw entries against their\n"
      "checksum, compressed entries by inflating them to their size) and reports the ones that\n"
      "the runtime would repair from their recovery blocks or could not read, with the error\n"
      "it would report. With --repair, writes a new archive with the entries as the runtime\n"
      "reads them (the archive itself is never changed); it is not written when an entry is\n"
      "beyond repair. Exit status: 0 all good (or all repaired into NEW.kpf), 1 damage found.\n";
  if (wants_help(args, kHelp)) return 0;
  std::string archive, repair_out;
  bool quiet = false;
  for (size_t i = 0; i < args.size(); ++i) {
    // As with -o in extract, a --repair without a value ends up as an unknown option. A second
    // plain argument is refused here, because verify takes no entry names.
    if (args[i] == "--repair" && i + 1 < args.size())
      repair_out = args[++i];
    else if (args[i] == "--quiet")
      quiet = true;
    else if (!args[i].empty() && args[i][0] == '-') {
      say_error("verify", Text::unknown_option, {args[i]});
      return 2;
    } else if (archive.empty())
      archive = args[i];
    else {
      say_error("verify", Text::too_many_arguments, {args[i]});
      return 2;
    }
  }
  if (archive.empty()) {
    say_error("verify", Text::needs_arguments, {"ARCHIVE"});
    return 2;
  }
  OpenedArchive a;
  std::string error;
  if (!open_archive(archive, a, &error)) {
    say_error_text("verify", error);
    return 1;
  }
  // The bytes that a read takes from the archive: a raw entry's stored size is not read.
  auto read_size = [](const PackRecord& r) {
    return uint64_t(r.packing == pack::kStored ? r.size : r.stored_size);
  };
  // Summed with the same function that advances the progress below, so the two agree.
  uint64_t total = 0;
  for (const auto& r : a.records) total += read_size(r);
  Progress progress("verify", total, a.records.size(), quiet);
  size_t repairable = 0, lost = 0;
  // Gets one element per record, damaged ones included, because the rebuild below looks it up by
  // the record's index.
  std::vector<bool> repaired_entries;
  for (const auto& r : a.records) {
    const std::string shown = sjis_to_utf8(r.name);
    const char* problem = nullptr;
    bool repaired = false;
    // The runtime finds entries by the hash of their names and refuses an archive whose index
    // says otherwise; which of the two is wrong cannot be told, so nothing rebuilds it.
    if (murmur_hash2(r.name) != r.hash) {
      // Counts as lost without the data being read, so one such entry also keeps --repair from
      // writing.
      problem = "the index holds another hash than its name's (the runtime refuses the archive)";
    } else {
      // Judged by the runtime's own reading, in pieces, so that a record that declares a huge
      // size costs no more memory than a small one.
      const PackEntryRead rr = check_pack_entry(*a.source, r);
      problem = entry_problem(rr.status);
      // Set only when the entry reads well in the end, so an entry is never both lost and
      // repairable.
      repaired = !problem && rr.repaired;
    }
    if (problem) {
      ++lost;
      std::printf("DAMAGED  %s: %s\n", shown.c_str(), problem);
    } else if (repaired) {
      ++repairable;
      std::printf("REPAIRABLE  %s: checksum wrong, rebuilt from its recovery block\n",
                  shown.c_str());
    }
    repaired_entries.push_back(repaired);
    progress.advance(read_size(r), shown);
  }
  progress.finish();
  // Good entries are what remains: 10 entries with 2 repairable and 1 lost leave 7.
  std::printf("%zu entries: %zu good, %zu repairable, %zu beyond repair\n", a.records.size(),
              a.records.size() - repairable - lost, repairable, lost);
  // Without --repair, damage that could be repaired still exits with 1, as the archive on disk
  // keeps it.
  if (repair_out.empty()) return repairable + lost ? 1 : 0;
  // Leaves before the output is touched, so the new archive is never written with entries missing.
  if (lost) {
    say_error("verify", Text::verify_not_written, {repair_out, lost});
    return 1;
  }
  // Holds the stored bytes of every entry until write_pack runs, so memory use grows with the
  // whole archive.
  std::vector<PackInput> rebuilt;
  for (size_t i = 0; i < a.records.size(); ++i) {
    const PackRecord& r = a.records[i];
    PackInput in;
    in.name = r.name;
    in.kind = r.kind;
    // Packing and size are carried over from the record, and the bytes filled in below are in that
    // same packing, so a compressed entry is not inflated here.
    in.prepared = PackInput::Prepared{r.packing, r.size, {}};
    // The check above kept only its verdict, so the bytes are read a second time. That read can
    // still fail, and then nothing is written.
    if (!stored_as_read(a, r, repaired_entries[i], in.prepared->stored)) {
      say_error("verify", Text::verify_cannot_read_again, {shown_path(sjis_to_utf8(r.name))});
      return 1;
    }
    rebuilt.push_back(std::move(in));
  }
  PackOptions options;
  options.quiet = quiet;
  options.verb = "repair";
  // The new archive keeps the version of the one it was read from.
  options.version = a.header.version;
  if (!write_pack(repair_out, rebuilt, options, &error)) {
    say_error_text("verify", error);
    return 1;
  }
  std::printf("wrote %s\n", repair_out.c_str());
  // Repaired entries no longer count against the exit status once the new archive is written.
  return 0;
}

}  // namespace kestro::sdk

// kestro-sdk save-info FILE.sd: the blocks of a save file, each checked as a load checks it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "persistence/save_blocks.h"
#include "persistence/save_check.h"
#include "persistence/variable_records.h"
#include "tools/sdk/commands.h"
#include "tools/sdk/messages.h"

namespace kestro::sdk {

namespace {

const char kUsage[] =
    "Usage: kestro-sdk save-info FILE.sd\n"
    "Lists the data blocks of a save file (DNO, offset, type, variable number, stored and raw\n"
    "sizes) and checks each as a load would: sizes, decompression and the records inside.\n"
    "Exits with 1 when the file or any block is damaged.\n";

const char* type_name(int type) {
  switch (type) {
    case 0:
      return "variable";
    case 1:
      return "layer image";
    case 2:
      return "variables";
    default:
      return "?";
  }
}

// Serves both the file as a whole and single blocks. A code without a case reads as plain
// "damaged", so a new problem code needs a case here to be told apart.
const char* explain(int problem) {
  switch (problem) {
    case 0:
      return "ok";
    case 108030:
      return "not a save file (no KTSD signature)";
    case 108040:
      return "a save file of another version";
    case 108130:
      return "damaged: sizes disagree or data lies past the end";
    case 108070:
      return "a record larger than 40,000,000 bytes";
    case 108110:
      return "a damaged layer image record";
    case 900000:
      return "a malformed variable record";
    case kSavedTextTooLong:
      return "a text longer than 4095 bytes";
    case kInflateFailed:
      return "the deflate data does not decompress";
    case kSnappyFailed:
      return "the Snappy data does not decompress";
    case kNoMemory:
      return "too large to decompress";
    default:
      return "damaged";
  }
}

}  // namespace

// Returns 0 for help or a file with no problems, 1 when the file cannot be read or something in it
// is damaged, and 2 for wrong arguments.
int command_save_info(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A leading dash counts as an unknown option, so a file called -a.sd has to be given as ./-a.sd.
  if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-')) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    say_error("save-info", Text::cannot_read, {args[0]});
    return 1;
  }
  // The extra parentheses around the first iterator stop this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  const SaveCheck info = check_save(memory_bytes(bytes));
  // A problem with the whole file ends here, before the table; a problem in one block shows in its
  // row instead.
  if (info.problem != 0) {
    say_error_text("save-info", args[0] + ": " + explain(info.problem));
    return 1;
  }
  std::printf("%s: %llu bytes, %zu blocks (count field %u)\n", args[0].c_str(),
              static_cast<unsigned long long>(info.size), info.blocks.size(), info.count);
  std::printf("%5s %10s  %-13s %8s %10s %10s  %s\n", "DNO", "offset", "type", "variable", "stored",
              "raw", "check");
  int damaged = 0;
  for (const CheckedBlock& b : info.blocks) {
    // DNO 1024 is named slots whatever its type number. A positive record count follows in
    // brackets: type 2 with 37 records prints variables(37).
    std::string type = b.dno == 1024 ? "slots" : type_name(b.type);
    if (b.records > 0) type += "(" + std::to_string(b.records) + ")";
    std::printf("%5d %10llu  %-13s %8u %10u %10u  %s\n", b.dno,
                static_cast<unsigned long long>(b.offset), type.c_str(), b.variable, b.stored,
                b.raw, explain(b.problem));
    // Adds 1 for a damaged block and goes on, so the whole table is printed before the exit code
    // is decided.
    damaged += b.problem != 0;
  }
  if (damaged) {
    say_error("save-info", Text::save_info_damaged_blocks, {args[0], damaged});
    return 1;
  }
  return 0;
}

}  // namespace kestro::sdk

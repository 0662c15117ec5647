#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/sdk/ktbin_writer.h"

namespace kestro::sdk {

// A ktbin folder turned back into a project in the script language: assembling it again gives
// the same instructions, declarations, labels, configuration and error catalogue.
struct Listing {
  std::string project_ini;
  std::string errors_txt;
  std::vector<std::pair<std::string, std::string>> scripts;  // file name, source text (UTF-8)
};

// Reads GAME_DIR/ktbin with the script key of `title_utf8`. False with `error` set when a file
// is missing or damaged.
bool disassemble(const std::string& game_dir, const std::string& title_utf8, Listing& listing,
                 std::string& error);

// Decodes expression bytes into the script language, or returns false when the bytes hold
// something the language cannot say (the caller then writes code"...").
bool decode_expression(const Bytes& code, std::string& text);

}  // namespace kestro::sdk

#pragma once
#include <span>

namespace kestro {

// The texts that work without a catalogue and win over it. UTF-8 in the source; the reporter
// converts them to Shift-JIS once.
struct BuiltinErrorText {
  int number;
  const char* utf8;
};
std::span<const BuiltinErrorText> builtin_error_texts();
extern const char* const kInternalErrorTextUtf8;
extern const char* const kLocationPrefixUtf8;
extern const char* const kDefaultDialogTitle;

}  // namespace kestro

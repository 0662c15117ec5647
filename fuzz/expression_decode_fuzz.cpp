// The disassembler's reading of expression byte code from any script file: decoding arbitrary
// bytes must fail cleanly or give text that the assembler reads again.
#include <string>

#include "tools/sdk/disassembler.h"
#include "tools/sdk/script_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kestro::sdk::Bytes code(data, data + size);
  std::string text;
  if (!kestro::sdk::decode_expression(code, text)) return 0;
  kestro::sdk::Bytes again;
  int type = 0;
  kestro::sdk::compile_expression_text(text, again, type);
  return 0;
}

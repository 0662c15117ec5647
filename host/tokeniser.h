#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::host {

// Token codes of the script tokeniser.
enum TokenCode : int {
  kTokenLineEnd = 0,  // a line comment or a CR inside a block comment: the text is CR
  kTokenIncrement = 11,
  kTokenAddAssign = 12,
  kTokenMultiplyAssign = 14,
  kTokenDivideAssign = 15,
  kTokenCharacter = 16,  // any other single character
  kTokenString = 31,
  kTokenWord = 32,
  kTokenBackslash = 51,
  kTokenOpen = 52,
  kTokenClose = 53,
  kTokenComma = 54,
  kTokenAt = 55,
  kTokenDollar = 56,
  kTokenHash = 57,
};

// One write of the tokeniser: token `position`'s text, with its code. A finished block comment
// is written at the next token's position without a code and is not counted, so the next token
// writes over it.
struct TokenWrite {
  int64_t position = 0;
  std::string text;
  std::optional<int> code;
};

struct Tokens {
  std::vector<TokenWrite> writes;
  int64_t count = 0;
  // The block-comment flag to carry into the next call: 1 when a comment opened in this text is
  // still open, the flag given when the text began inside a comment that did not end, else 0.
  int64_t comment_flag = 0;
};

// Splits a line of script text (Shift-JIS) into tokens. `comment_flag` non-zero: the text
// starts inside a block comment opened by an earlier call.
Tokens tokenise_text(std::string_view text, int64_t comment_flag);

}  // namespace kestro::host

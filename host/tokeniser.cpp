/*
 * Cuts script text into numbered token writes in one left-to-right pass. The loop tries comment
 * state, blanks, words, strings, comment openers, operator pairs and single characters in that
 * order, so a later branch sees only what the earlier ones declined. To let a block comment span
 * calls, pass the returned comment_flag to the next call.
 */
#include "host/tokeniser.h"

#include "base/sjis.h"
#include "base/sjis_text.h"

namespace kestro::host {

namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}
bool letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool lead(char c) {
  return is_sjis_lead(static_cast<unsigned char>(c));
}
// Since '-' starts a word but cannot continue one, "a-5 " gives the words "a" and "-5".
bool word_start(char c) {
  return digit(c) || c == '-' || letter(c) || c == '_' || c == '.' || lead(c);
}
// A word may hold a slash but not begin with one, and "-" only begins one.
bool word_continues(char c) {
  return digit(c) || letter(c) || c == '_' || c == '.' || c == '/' || lead(c);
}

struct PairToken {
  char first, second;
  int code;
};
constexpr PairToken kPairs[] = {
    {'+', '+', kTokenIncrement},
    {'+', '=', kTokenAddAssign},
    {'*', '=', kTokenMultiplyAssign},
    {'/', '=', kTokenDivideAssign},
};

int single_code(char c) {
  switch (c) {
    case '\\':
      return kTokenBackslash;
    case '(':
      return kTokenOpen;
    case ')':
      return kTokenClose;
    case ',':
      return kTokenComma;
    case '@':
      return kTokenAt;
    case '$':
      return kTokenDollar;
    case '#':
      return kTokenHash;
    default:
      return kTokenCharacter;
  }
}

}  // namespace

Tokens tokenise_text(std::string_view t, int64_t comment_flag) {
  Tokens out;
  auto emit = [&](std::string_view text, int code) {
    out.writes.push_back({out.count, std::string(text), code});
    ++out.count;
  };
  bool in_comment = comment_flag != 0;
  bool opened_here = false;
  size_t comment_start = 0;  // a comment carried in from an earlier call began before the text
  size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    const char next = i + 1 < t.size() ? t[i + 1] : '\0';
    if (in_comment) {
      // A CR gives a line end without closing the comment.
      if (c == '\r') {
        emit("\r", kTokenLineEnd);
        ++i;
      } else if (c == '*' && next == '/') {
        out.writes.push_back(
            {out.count, std::string(t.substr(comment_start, i + 2 - comment_start)), std::nullopt});
        in_comment = false;
        i += 2;
      } else {
        i += sjis_char_size(t, i);
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == ';') {
      ++i;
      continue;
    }
    if (word_start(c)) {
      // Steps go by whole characters, as a Shift-JIS second byte may equal '\\' or '@' and would
      // otherwise end the word.
      size_t j = i + sjis_char_size(t, i);
      while (j < t.size() && word_continues(t[j])) j += sjis_char_size(t, j);
      if (j >= t.size()) break;  // a word still open at the end gives no token
      emit(t.substr(i, j - i), kTokenWord);
      i = j;
      continue;
    }
    if (c == '"') {
      size_t j = i + 1;
      while (j < t.size() && t[j] != '"' && t[j] != '\r') ++j;
      if (j >= t.size()) break;
      emit(t.substr(i, j + 1 - i), kTokenString);
      i = j + 1;
      continue;
    }
    if (c == '/' && next == '/') {
      emit("\r", kTokenLineEnd);
      break;
    }
    if (c == '/' && next == '*') {
      // Only the slash is passed over: its star may also close the comment ("/*/").
      in_comment = opened_here = true;
      comment_start = i;
      ++i;
      continue;
    }
    bool paired = false;
    for (const PairToken& p : kPairs)
      if (c == p.first && next == p.second) {
        emit(t.substr(i, 2), p.code);
        i += 2;
        paired = true;
        break;
      }
    if (paired) continue;
    if (c == '#') {
      emit("#", kTokenHash);
      // An '=' right after '#' is swallowed, so "#=" gives the single token "#".
      i += next == '=' ? 2 : 1;
      continue;
    }
    emit(t.substr(i, 1), single_code(c));
    ++i;
  }
  // A carried flag keeps its own value while its comment stays open; a comment opened here gives
  // 1.
  out.comment_flag = in_comment ? (opened_here ? 1 : comment_flag) : 0;
  return out;
}

}  // namespace kestro::host

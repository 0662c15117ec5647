/*
 * Cuts one source line into tokens in a single left-to-right pass. The first byte of each token
 * picks the branch: digit, identifier start, quote, or else the operator table. Numbers are
 * converted and text constants re-encoded here, so later stages need not reread the source. Tokens
 * are appended to the caller's vector, and the closing end token is added only when the whole line
 * was accepted.
 */
#include "tools/sdk/script_lexer.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/sjis.h"
#include "tools/sdk/messages.h"

namespace kestro::sdk {

namespace {

// The first match wins, so a two-character spelling must stand before its own first character:
// with "<" ahead of "<=", the text "a<=b" would give "<" and "=".
const char* const kOperators[] = {"&&", "||", "==", "!=", "<=", ">=", "+=", "-=", "*=", "/=",
                                  "%=", "&=", "|=", "^=", "+",  "-",  "*",  "/",  "%",  "&",
                                  "|",  "^",  "<",  ">",  "!",  "~",  "(",  ")",  "[",  "]",
                                  ",",  "=",  ":",  "`",  "#",  "@",  "."};

// Bytes from 0x80 up count as letters, which lets multi-byte characters into names. A "$" is
// accepted only as the first character, a digit only after it.
bool ident_char(unsigned char c, bool first) {
  return std::isalpha(c) || c == '_' || c >= 0x80 || (!first && std::isdigit(c)) ||
         (first && c == '$');
}

}  // namespace

bool lex_line(const std::string& s, std::vector<Token>& out, std::string& error,
              MessageLanguage language) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // Quotes are consumed whole further down, so a ";" or "//" inside a text constant never gets
    // here. A single "/" goes on to the operators.
    if (c == ';' || (c == '/' && i + 1 < s.size() && s[i + 1] == '/')) break;
    Token t;
    if (std::isdigit(c)) {
      size_t start = i;
      if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        i += 2;
        while (i < s.size() && std::isxdigit((unsigned char)s[i])) ++i;
        // Convert only the digits taken here: strtoull would read on past a bare "0x" into
        // blanks and a sign ("0x -5" would become -5).
        const std::string digits = s.substr(start + 2, i - start - 2);
        if (digits.empty()) {
          error = message_text(language, Text::hex_needs_digits, {s.substr(start, 2)});
          return false;
        }
        t.kind = Tok::integer;
        errno = 0;
        // The full unsigned 64-bit range is accepted and then reinterpreted as signed:
        // 0xFFFFFFFFFFFFFFFF becomes -1.
        t.integer = int64_t(std::strtoull(digits.c_str(), nullptr, 16));
        if (errno == ERANGE) {
          error = message_text(language, Text::number_too_large, {s.substr(start, i - start)});
          return false;
        }
      } else {
        bool real = false;
        // An "e" belongs to the number only before a digit or "-". "2e-3" is one real, while "2em"
        // gives the integer 2 and the identifier "em".
        while (i < s.size() && (std::isdigit((unsigned char)s[i]) || s[i] == '.' ||
                                ((s[i] == 'e' || s[i] == 'E') && i + 1 < s.size() &&
                                 (std::isdigit((unsigned char)s[i + 1]) || s[i + 1] == '-')))) {
          if (s[i] == '.' || s[i] == 'e' || s[i] == 'E') {
            real = true;
            if ((s[i] == 'e' || s[i] == 'E') && s[i + 1] == '-') ++i;
          }
          ++i;
        }
        std::string num = s.substr(start, i - start);
        if (real) {
          t.kind = Tok::real;
          t.real = std::strtod(num.c_str(), nullptr);
          // Past the largest double strtod gives infinity. A value too small for a double reads
          // as the nearest denormal or zero and stays accepted.
          if (std::isinf(t.real)) {
            error = message_text(language, Text::number_too_large, {num});
            return false;
          }
        } else {
          t.kind = Tok::integer;
          // strtoull sets errno on overflow but never clears it, so an old ERANGE would reject a
          // good number.
          errno = 0;
          t.integer = int64_t(std::strtoull(num.c_str(), nullptr, 10));
          if (errno == ERANGE) {
            error = message_text(language, Text::number_too_large, {num});
            return false;
          }
        }
      }
      t.text = s.substr(start, i - start);
    } else if (ident_char(c, true)) {
      size_t start = i++;
      while (i < s.size() && ident_char((unsigned char)s[i], false)) ++i;
      t.kind = Tok::ident;
      t.text = s.substr(start, i - start);
    } else if (c == '"') {
      std::string utf8;
      ++i;
      bool closed = false;
      while (i < s.size()) {
        char ch = s[i++];
        if (ch == '"') {
          closed = true;
          break;
        }
        if (ch == '\\' && i < s.size()) {
          char e = s[i++];
          utf8.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
        } else {
          utf8.push_back(ch);
        }
      }
      if (!closed) {
        error = message_text(language, Text::text_unclosed);
        return false;
      }
      t.kind = Tok::text;
      // Escapes are resolved before this conversion because the second byte of a Shift-JIS
      // character can equal a backslash.
      t.text = utf8_to_sjis(utf8);
    } else {
      for (const char* op : kOperators) {
        size_t n = std::strlen(op);
        if (s.compare(i, n, op) == 0) {
          t.kind = Tok::op;
          t.text = op;
          i += n;
          break;
        }
      }
      if (t.kind != Tok::op) {
        error = message_text(language, Text::unexpected_character, {std::string(1, char(c))});
        return false;
      }
    }
    out.push_back(std::move(t));
  }
  out.push_back(Token{});
  return true;
}

}  // namespace kestro::sdk

#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

// The editing behind the engine's edit fields (the input box, the edit dialog, the text-entry
// box): Shift-JIS text with a caret that always stands on a character boundary, the input
// method's composition shown at the caret, and the keys of a plain edit control.
class TextField {
 public:
  // Modifier bits of `key`.
  static constexpr unsigned kShift = 1, kControl = 2;

  // `limit` caps the text in bytes of Shift-JIS (0: no cap), as the original ANSI edit controls
  // counted; `multi_line` lets Return insert a line break (CR LF) and Up and Down move by line.
  explicit TextField(size_t limit = 0, bool multi_line = false)
      : limit_(limit), multi_line_(multi_line) {}

  // Replaces the text (cut at the limit on a character boundary); the caret goes to its end.
  void set_text(std::string_view sjis);
  const std::string& text() const { return text_; }
  size_t caret() const { return caret_; }
  bool multi_line() const { return multi_line_; }

  // Typed or committed text (UTF-8). Control characters are dropped (a pasted line break stays
  // in a multi-line field); what does not fit under the limit is dropped whole characters.
  void insert(std::string_view utf8);
  // The input method's composition (UTF-8; empty when none) and its cursor in characters.
  void set_composition(std::string_view utf8, int cursor);
  const std::string& composition() const { return composition_; }  // Shift-JIS
  size_t composition_caret() const { return composition_caret_; }  // bytes into composition()

  // A key press by virtual-key code: the caret keys, Backspace, Delete and, in a multi-line
  // field, Return. True when the key changed the text or the caret.
  bool key(int vk, unsigned modifiers);

  // The lines of the text (a multi-line field's CR LF, CR or LF end a line).
  struct Line {
    size_t begin = 0, end = 0;  // bytes of the text, without the line break
  };
  std::vector<Line> lines() const;
  // The line holding the caret.
  size_t caret_line() const;

 private:
  size_t previous(size_t at) const;  // the boundary before `at`
  size_t next(size_t at) const;      // the boundary after `at`
  void move_vertically(int direction);

  std::string text_;
  size_t caret_ = 0;
  std::string composition_;
  size_t composition_caret_ = 0;
  size_t limit_;
  bool multi_line_;
};

// Virtual-key codes of the edit keys.
namespace edit_keys {
inline constexpr int kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kEscape = 0x1B, kEnd = 0x23,
                     kHome = 0x24, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28,
                     kDelete = 0x2E, kV = 0x56;
}

}  // namespace kestro

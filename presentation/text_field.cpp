/*
 * Holds Shift-JIS text with a caret and an input-method composition, and applies typing and edit
 * keys to them. The caret and line ends are byte offsets, and movement goes through char_length so
 * that a two-byte character or a CR LF counts as one step. The composition stays apart from the
 * text until insert is called with the finished characters. Lines are worked out from the text on
 * each request, so no table has to be kept in step with edits.
 */
#include "presentation/text_field.h"

#include "base/sjis.h"

namespace kestro {

namespace {
// The position must lie inside the text. A lead byte with nothing after it counts as one byte,
// which keeps the callers' loops from running past the end.
size_t char_length(std::string_view s, size_t at) {
  if (s[at] == '\r' && at + 1 < s.size() && s[at + 1] == '\n') return 2;  // one line break
  return is_sjis_lead(static_cast<unsigned char>(s[at])) && at + 1 < s.size() ? 2 : 1;
}
}  // namespace

void TextField::set_text(std::string_view sjis) {
  text_.clear();
  caret_ = 0;
  composition_.clear();
  composition_caret_ = 0;
  for (size_t i = 0; i < sjis.size();) {
    const size_t n = char_length(sjis, i);
    // A limit of 0 means none. The text is cut before the first character that doesn't fit, so a
    // two-byte one is never halved.
    if (limit_ && text_.size() + n > limit_) break;
    text_.append(sjis.substr(i, n));
    i += n;
  }
  caret_ = text_.size();
}

void TextField::insert(std::string_view utf8) {
  const std::string sjis = utf8_to_sjis(utf8);
  std::string add;
  for (size_t i = 0; i < sjis.size();) {
    size_t n = char_length(sjis, i);
    const unsigned char c = static_cast<unsigned char>(sjis[i]);
    std::string_view piece(sjis.data() + i, n);
    i += n;
    if (c == '\r' || c == '\n') {
      // A single-line field drops line breaks, joining pasted lines. A multi-line field stores
      // each as CR LF, so a lone LF takes 2 bytes of the limit.
      if (!multi_line_) continue;
      if (c == '\r' && n == 1 && i < sjis.size() && sjis[i] == '\n') ++i;
      piece = "\r\n";
      // Other control characters, Tab among them, are left out.
      n = 2;
    } else if (c < 0x20 || c == 0x7F) {
      continue;
    }
    // Stops instead of skipping ahead, so what goes in is the beginning of the new text. With 255
    // of 256 bytes used, a two-byte character ends the insertion even if a one-byte character
    // follows.
    if (limit_ && text_.size() + add.size() + n > limit_) break;
    add.append(piece);
  }
  text_.insert(caret_, add);
  caret_ += add.size();
}

void TextField::set_composition(std::string_view utf8, int cursor) {
  composition_ = utf8_to_sjis(utf8);
  // The cursor counts characters of the composition; it becomes a byte offset.
  composition_caret_ = 0;
  // For two double-byte characters, a cursor of 1 gives byte offset 2. A cursor past the end stops
  // at the composition's size, and a negative one gives 0.
  for (int k = 0; k < cursor && composition_caret_ < composition_.size(); ++k)
    composition_caret_ += char_length(composition_, composition_caret_);
}

// Walks from the start because a Shift-JIS second byte can look like a lead byte, so stepping
// backwards could not tell where a character begins. At 0 it returns 0.
size_t TextField::previous(size_t at) const {
  size_t last = 0;
  for (size_t i = 0; i < at && i < text_.size(); i += char_length(text_, i)) last = i;
  return last;
}

size_t TextField::next(size_t at) const {
  return at < text_.size() ? at + char_length(text_, at) : at;
}

// A line's end lies before its break: "ab\r\ncd" gives 0 to 2 and 4 to 6. There is at least one
// line, and a break at the end of the text adds an empty one. A single-line field gives one line
// for the whole text.
std::vector<TextField::Line> TextField::lines() const {
  std::vector<Line> out;
  size_t begin = 0;
  for (size_t i = 0; i < text_.size();) {
    const size_t n = char_length(text_, i);
    if (multi_line_ && (text_[i] == '\r' || text_[i] == '\n')) {
      out.push_back({begin, i});
      begin = i + n;
    }
    i += n;
  }
  out.push_back({begin, text_.size()});
  return out;
}

size_t TextField::caret_line() const {
  const std::vector<Line> all = lines();
  for (size_t k = 0; k < all.size(); ++k)
    if (caret_ <= all[k].end) return k;
  return all.size() - 1;
}

void TextField::move_vertically(int direction) {
  const std::vector<Line> all = lines();
  const size_t line = caret_line();
  if ((direction < 0 && line == 0) || (direction > 0 && line + 1 >= all.size())) return;
  // The caret keeps its column, counted in characters.
  size_t column = 0;
  for (size_t i = all[line].begin; i < caret_; i += char_length(text_, i)) ++column;
  const Line& to = all[line + size_t(direction > 0 ? 1 : -1)];
  size_t at = to.begin;
  // A shorter line stops the caret at its end. The column is counted anew on each move, so the old
  // one is not restored on the next longer line.
  for (; column > 0 && at < to.end; --column) at += char_length(text_, at);
  caret_ = at;
}

// Returns whether the text or the caret changed, which TextEntryBox uses to decide on a redraw.
bool TextField::key(int vk, unsigned modifiers) {
  using namespace edit_keys;
  // While the input method composes, its keys are its own.
  if (!composition_.empty()) return false;
  const size_t before = caret_;
  switch (vk) {
    case kLeft:
      caret_ = previous(caret_);
      break;
    case kRight:
      caret_ = next(caret_);
      break;
    case kHome:
      caret_ = (modifiers & kControl) ? 0 : lines()[caret_line()].begin;
      break;
    case kEnd:
      caret_ = (modifiers & kControl) ? text_.size() : lines()[caret_line()].end;
      break;
    case kUp:
    case kDown:
      if (!multi_line_) return false;
      move_vertically(vk == kUp ? -1 : 1);
      break;
    case kBack:
      if (caret_ == 0) return false;
      caret_ = previous(caret_);
      // Removes everything the caret stepped over, so 2 bytes go for a two-byte character or a CR
      // LF.
      text_.erase(caret_, before - caret_);
      return true;
    case kDelete:
      if (caret_ >= text_.size()) return false;
      text_.erase(caret_, next(caret_) - caret_);
      return true;
    case kReturn:
      if (!multi_line_) return false;
      insert("\r\n");
      // At the limit insert adds nothing and the caret stays, so the key reports no change.
      return caret_ != before;
    default:
      return false;
  }
  return caret_ != before;
}

}  // namespace kestro

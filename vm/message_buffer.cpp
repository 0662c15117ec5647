#include "vm/message_buffer.h"

#include <algorithm>
#include <cstring>

#include "base/sjis.h"

namespace kestro {

size_t MessageBuffer::length_of(const Area& area) {
  const void* end = std::memchr(area.data(), 0, area.size());
  return end ? static_cast<const char*>(end) - area.data() : area.size() - 1;
}

void MessageBuffer::assign(Area& area, std::string_view bytes) {
  const size_t n = std::min(bytes.size(), kCapacity - 1);
  std::memcpy(area.data(), bytes.data(), n);
  area[n] = 0;
}

void MessageBuffer::put_class(char c) {
  // The class area ends with its terminator like the text; a run of closed messages that nobody
  // clears stops adding classes instead of writing past the area.
  if (size_t(class_count_) + 1 >= kCapacity) return;
  classes_[class_count_++] = c;
  classes_[class_count_] = 0;
}

MessageBuffer::Append MessageBuffer::append_value(std::string_view value) {
  if (size_t(text_length_) + value.size() > kValueLimit) return Append::overflow;
  if (value.size() > kLongestValue) return Append::value_too_long;
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    // A lead byte with no trail byte after it is one single-byte character, so the copy never
    // reads past the value.
    if (is_sjis_lead(c) && i + 1 < value.size()) {
      text_[text_length_++] = char(c);
      text_[text_length_++] = value[++i];
      put_class(kDoubleByte);
    } else {
      text_[text_length_++] = (c >= 32 && c <= 126) ? char(c) : ' ';
      put_class(kSingleByte);
    }
  }
  text_[text_length_] = 0;
  return Append::ok;
}

MessageBuffer::Append MessageBuffer::append_literal(std::span<const uint8_t> bytes) {
  if (size_t(text_length_) + bytes.size() >= kLiteralLimit) return Append::overflow;
  std::memcpy(text_.data() + text_length_, bytes.data(), bytes.size());
  text_length_ += int32_t(bytes.size());
  text_[text_length_] = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (is_sjis_lead(bytes[i])) {
      put_class(kDoubleByte);
      ++i;
    } else {
      put_class(kSingleByte);
    }
  }
  return Append::ok;
}

void MessageBuffer::end_message() {
  clear_request_ = 1;
  put_class(kEndOfMessage);
}

void MessageBuffer::clear_if_requested() {
  if (!clear_request_) return;
  clear_request_ = 0;
  text_length_ = class_count_ = 0;
  further_counters_ = {};
  text_.fill(0);
  classes_.fill(0);
}

}  // namespace kestro

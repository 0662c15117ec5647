// The message text buffer: a run of appends (value and literal), closings, clears and direct
// assignments of the text and class areas, read from the input as (operation, length, bytes).
// The areas must stay terminated and the counters inside them whatever the bytes are.
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string_view>

#include "vm/message_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestro::MessageBuffer m;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t operation = data[at] % 6;
    size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
    at += 3;
    length = std::min(length, size - at);
    const std::span<const uint8_t> bytes(data + at, length);
    const std::string_view text(reinterpret_cast<const char*>(data + at), length);
    at += length;
    switch (operation) {
      case 0:
        (void)m.append_value(text);
        break;
      case 1:
        (void)m.append_literal(bytes);
        break;
      case 2:
        m.end_message();
        break;
      case 3:
        m.clear_if_requested();
        break;
      case 4:
        m.assign_text(text);
        break;
      case 5:
        m.assign_classes(text);
        break;
    }
    if (m.text().size() >= kestro::MessageBuffer::kCapacity ||
        m.classes().size() >= kestro::MessageBuffer::kCapacity ||
        size_t(m.text_length()) >= kestro::MessageBuffer::kCapacity ||
        size_t(m.class_count()) >= kestro::MessageBuffer::kCapacity)
      std::abort();
  }
  return 0;
}

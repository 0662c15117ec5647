/*
 * Passes requests in order through a circular array in which one slot stays free, so that equal
 * indices can only mean empty.
 */
#include "audio/request_ring.h"

namespace kestro::audio {

RequestRing::Ticket RequestRing::post(SoundNode* node, Request code, int32_t value,
                                      std::string_view name) {
  if (full()) return {};
  Entry& e = entries_[write_];
  e.node = node;
  e.code = code;
  e.value = value;
  e.name.assign(name.substr(0, 255));
  e.done = false;
  // Counts from 1, as 0 marks an empty ticket.
  e.sequence = ++sequence_;
  const Ticket t{write_, e.sequence};
  write_ = (write_ + 1) % kSize;
  return t;
}

void RequestRing::pop() {
  if (empty()) return;
  entries_[read_].done = true;
  entries_[read_].node = nullptr;
  read_ = (read_ + 1) % kSize;
}

// Without its node an entry is popped unexecuted.
void RequestRing::forget(const SoundNode* node) {
  for (uint32_t i = read_; i != write_; i = (i + 1) % kSize)
    if (entries_[i].node == node) entries_[i].node = nullptr;
}

}  // namespace kestro::audio

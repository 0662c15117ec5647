#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestro::audio {

class SoundNode;

// Request codes of the ring.
enum class Request : uint8_t {
  load = 1,  // or unload when already loaded
  play = 2,
  pause = 3,
  fade_out = 4,
  volume_now = 5,
  target_volume = 6,
  decoder_loops = 7,
  end_position = 8,
  start_position = 9,
  loop_start = 10,
  pan = 11,
  frequency = 12,
  exists = 13,
  unload = 14,
};

// The 1024 sound requests between the script side and the sound thread. The caller holds the
// sound lock for every call. An entry is identified by its index and a sequence number, so a
// waiter can tell that its entry was executed even after the slot was reused.
class RequestRing {
 public:
  static constexpr uint32_t kSize = 1024;
  struct Entry {
    SoundNode* node = nullptr;  // null: the node went away; the entry is only marked done
    Request code = Request::exists;
    int32_t value = 0;
    std::string name;
    bool done = true;
    uint64_t sequence = 0;
  };
  struct Ticket {
    uint32_t index = 0;
    uint64_t sequence = 0;  // 0: nothing was posted
  };

  bool empty() const { return read_ == write_; }
  bool full() const { return (write_ + 1) % kSize == read_; }
  // Appends a request; an empty ticket when the ring is full (it then holds kSize - 1).
  Ticket post(SoundNode* node, Request code, int32_t value, std::string_view name = {});
  // The oldest pending entry, or null.
  Entry* front() { return empty() ? nullptr : &entries_[read_]; }
  // Marks the front entry done and moves past it.
  void pop();
  bool done(const Ticket& t) const {
    const Entry& e = entries_[t.index];
    return t.sequence == 0 || e.sequence != t.sequence || e.done;
  }
  // Pending requests for a node that is going away are kept but lose their node.
  void forget(const SoundNode* node);
  uint32_t pending() const { return (write_ + kSize - read_) % kSize; }

 private:
  std::array<Entry, kSize> entries_{};
  uint32_t read_ = 0, write_ = 0;
  uint64_t sequence_ = 0;
};

}  // namespace kestro::audio

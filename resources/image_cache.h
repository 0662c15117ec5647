#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/decoded_image.h"

namespace kestro {

// The image cache: four groups of up to 128 decoded images, each group in use order (slot 0
// least recently used), filled in the background from the preload queue. Guarded by its own
// lock (the cache lock), which is taken after the file lock where both are held.
class ImageCache {
 public:
  static constexpr int kGroups = 4;
  static constexpr int kSlots = 128;
  static constexpr int kQueueSize = 1024;

  struct Slot {
    std::string name;  // the resolved name with extension
    int32_t kind = 0;
    DecodedImage image;
    int32_t byte_size = 0;  // the pixel buffer size: w * h * 4 + w * 4 + 4
  };
  struct Group {
    int32_t byte_total = 0;
    std::vector<Slot> slots;
  };

  std::mutex& lock() { return mutex_; }

  // Looks a name up without regard to case, groups 0..3 in order (takes the cache lock).
  bool find(std::string_view name, int32_t* group, int32_t* slot, uint8_t* kind);
  // Copies a slot's pixels into `out` (into its target buffer when it has one; takes the cache
  // lock). 0 success, -3 no such slot or no pixels, -4 no memory for the copy.
  int copy_image(int32_t group, int32_t slot, DecodedImage& out);

  // Appends a request; a group outside 0..3 or a full queue drops it without a word.
  void enqueue(std::string_view name, int32_t group);
  size_t pending();
  // Blocks until the queue is empty and no decode is in flight (a request leaves the queue only
  // when its image is in its group), or until `timeout`; true when idle. Without a running
  // preload thread a non-empty queue never drains, hence the timeout.
  bool wait_until_idle(std::chrono::milliseconds timeout);

  // Makes `name` the most recently used image of `group` when it is there; true when it was.
  bool touch(int32_t group, std::string_view name);
  // Adds a decoded image as the most recently used of its group, evicting the least recently
  // used one when the group is full.
  void insert(int32_t group, std::string name, int32_t kind, DecodedImage image);

  // Snapshot of a group (for tests and diagnostics).
  std::vector<std::string> names(int32_t group);
  int32_t byte_total(int32_t group);

  // The preload thread's side of the queue: waits up to `idle` for a request.
  struct Request {
    std::string name;
    int32_t group = 0;
  };
  bool next_request(Request& out, std::chrono::milliseconds idle);
  void finish_request();  // advances the read index
  void wake();

 private:
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable idle_;  // signalled when the last request is finished
  std::array<Group, kGroups> groups_;
  std::array<Request, kQueueSize> queue_;
  int write_ = 0, read_ = 0, count_ = 0;
};

}  // namespace kestro

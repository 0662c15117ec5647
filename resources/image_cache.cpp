/*
 * Keeps decoded images in groups ordered by use, together with the ring queue of names waiting to
 * be preloaded. Requests enter through enqueue(), and the preload thread reads the head with
 * next_request(), stores the image with insert() and only then calls finish_request(). One mutex
 * guards both the groups and the queue. Slot numbers are positions in a vector, so touch() and
 * insert() can change them.
 */
#include "resources/image_cache.h"

#include <cstring>

#include "resources/names.h"

namespace kestro {

bool ImageCache::find(std::string_view name, int32_t* group, int32_t* slot, uint8_t* kind) {
  std::lock_guard lock(mutex_);
  for (int g = 0; g < kGroups; ++g)
    for (size_t s = 0; s < groups_[size_t(g)].slots.size(); ++s) {
      const Slot& sl = groups_[size_t(g)].slots[s];
      if (!sjis_equal_ignore_case(sl.name, name)) continue;
      *group = g;
      *slot = int32_t(s);
      *kind = uint8_t(sl.kind);
      return true;
    }
  return false;
}

int ImageCache::copy_image(int32_t group, int32_t slot, DecodedImage& out) {
  std::lock_guard lock(mutex_);
  if (group < 0 || group >= kGroups) return -3;
  const auto& slots = groups_[size_t(group)].slots;
  if (slot < 0 || size_t(slot) >= slots.size() || !slots[size_t(slot)].image.has_pixels())
    return -3;
  const DecodedImage& in = slots[size_t(slot)].image;
  // Only the pixels: a cached GIF's frames stay in the cache.
  if (!out.resize(in.width, in.height, false)) return -4;
  std::memcpy(out.data(), in.data(), size_t(in.width) * size_t(in.height) * 4);
  out.has_alpha = in.has_alpha;
  return 0;
}

void ImageCache::enqueue(std::string_view name, int32_t group) {
  if (group < 0 || group >= kGroups) return;
  {
    std::lock_guard lock(mutex_);
    if (count_ >= kQueueSize) return;
    // Names are cut to 260 bytes. Writing here cannot overwrite a request in work, which is still
    // included in count_.
    queue_[size_t(write_)] = {std::string(name.substr(0, 260)), group};
    write_ = (write_ + 1) % kQueueSize;
    ++count_;
  }
  queued_.notify_one();
}

size_t ImageCache::pending() {
  std::lock_guard lock(mutex_);
  return size_t(count_);
}

bool ImageCache::touch(int32_t group, std::string_view name) {
  std::lock_guard lock(mutex_);
  // The group must be 0..3. The preload thread meets this because enqueue() drops other groups.
  auto& slots = groups_[size_t(group)].slots;
  for (size_t s = 0; s < slots.size(); ++s)
    if (sjis_equal_ignore_case(slots[s].name, name)) {
      Slot moved = std::move(slots[s]);
      // Later slots move down by one: touching A in A, B, C leaves B, C, A.
      slots.erase(slots.begin() + std::ptrdiff_t(s));
      slots.push_back(std::move(moved));
      return true;
    }
  return false;
}

void ImageCache::insert(int32_t group, std::string name, int32_t kind, DecodedImage image) {
  Slot slot;
  slot.name = std::move(name);
  slot.kind = kind;
  // Computed before the image is moved away below. An image of 100 by 50 counts 20000 + 400 + 4 =
  // 20404 bytes.
  slot.byte_size = image.width * image.height * 4 + image.width * 4 + 4;
  slot.image = std::move(image);
  std::lock_guard lock(mutex_);
  Group& g = groups_[size_t(group)];
  if (g.slots.size() >= size_t(kSlots)) {
    // The evicted size is subtracted while the slot still exists, which keeps byte_total equal to
    // the sum over the slots.
    g.byte_total -= g.slots.front().byte_size;
    g.slots.erase(g.slots.begin());
  }
  g.byte_total += slot.byte_size;
  g.slots.push_back(std::move(slot));
}

std::vector<std::string> ImageCache::names(int32_t group) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& s : groups_[size_t(group)].slots) out.push_back(s.name);
  return out;
}

int32_t ImageCache::byte_total(int32_t group) {
  std::lock_guard lock(mutex_);
  return groups_[size_t(group)].byte_total;
}

bool ImageCache::next_request(Request& out, std::chrono::milliseconds idle) {
  std::unique_lock lock(mutex_);
  // A timeout or an early wake may leave the queue empty, so the count is checked again and the
  // caller simply asks once more.
  if (count_ == 0) queued_.wait_for(lock, idle);
  if (count_ == 0) return false;
  // Copied without advancing read_, so the request stays pending until finish_request().
  out = queue_[size_t(read_)];
  return true;
}

void ImageCache::finish_request() {
  std::lock_guard lock(mutex_);
  if (count_ == 0) return;
  // The index wraps from 1023 to 0.
  read_ = (read_ + 1) % kQueueSize;
  // Only the request that drains the queue signals, so a busy queue pays nothing for waiters.
  // Signalled under the lock, so a waiter that wakes and destroys the cache cannot race it.
  if (--count_ == 0) idle_.notify_all();
}

bool ImageCache::wait_until_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return count_ == 0; });
}

void ImageCache::wake() {
  // Adds no request: next_request() returns false on an empty queue, and its caller can then check
  // whether to quit.
  queued_.notify_all();
}

}  // namespace kestro

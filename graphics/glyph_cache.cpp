/*
 * Keeps rendered characters in a hash map beside a list of keys ordered by use. Each entry stores
 * its list position, so the map, the list and bytes_ must change together. A returned glyph stays
 * valid until its entry is replaced, evicted or cleared.
 */
#include "graphics/glyph_cache.h"

namespace kestro::graphics {

size_t GlyphCache::Hash::operator()(const GlyphKey& k) const {
  uint64_t v = uint64_t(uint32_t(k.font));
  // The unsigned casts stop a negative size or height from sign-extending over neighbouring bits.
  v = v * 0x9E3779B97F4A7C15ull ^ (uint64_t(uint16_t(k.size)) << 32 | uint16_t(k.height));
  v = v * 0x9E3779B97F4A7C15ull ^ (uint64_t(k.code) << 2 | uint64_t(k.bold) << 1 | k.anti_alias);
  return size_t(v ^ (v >> 29));
}

const Glyph* GlyphCache::find(const GlyphKey& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  // Splicing relinks the node, so the stored position stays valid.
  order_.splice(order_.begin(), order_, it->second.position);
  return &it->second.glyph;
}

const Glyph& GlyphCache::insert(const GlyphKey& key, Glyph glyph) {
  if (auto old = entries_.find(key); old != entries_.end()) {
    bytes_ -= cost(old->second.glyph);
    order_.erase(old->second.position);
    entries_.erase(old);
  }
  // Measured before the glyph is moved from below.
  const size_t added = cost(glyph);
  while (!order_.empty() && bytes_ + added > bound_) {
    auto victim = entries_.find(order_.back());
    bytes_ -= cost(victim->second.glyph);
    entries_.erase(victim);
    order_.pop_back();
  }
  order_.push_front(key);
  auto [it, inserted] = entries_.emplace(key, Entry{std::move(glyph), order_.begin()});
  bytes_ += added;
  return it->second.glyph;
}

void GlyphCache::clear() {
  entries_.clear();
  order_.clear();
  bytes_ = 0;
}

}  // namespace kestro::graphics

#pragma once
// Small helpers that append values to a D-Bus message. libdbus refuses (and may abort on) a
// string that is not UTF-8 or holds a NUL byte, so every string passes `bus_string` first.
#include <dbus/dbus.h>

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::platform::dbus {

// `text` as a string the bus takes: cut at the first NUL, bad UTF-8 sequences replaced by U+FFFD.
std::string bus_string(std::string_view text);

class Writer {
 public:
  explicit Writer(DBusMessage* message) : iters_(1) {
    dbus_message_iter_init_append(message, &iters_[0]);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void string(std::string_view text);
  void object_path(const char* path);
  void int32(int32_t value);
  void uint32(uint32_t value);
  void boolean(bool value);
  void bytes(std::span<const uint8_t> data);

  // Containers nest: open, append the contents, close. `signature` is the contents' signature
  // (for an array: of one element; for a variant: of its value; none for structs and entries).
  void open(int type, const char* signature = nullptr);
  void close();

  // A variant holding one basic value.
  void variant_string(std::string_view text);
  void variant_int32(int32_t value);
  void variant_uint32(uint32_t value);
  void variant_boolean(bool value);
  // One entry of an a{sv}: the key, then the caller appends the variant.
  void open_entry(const char* key);

 private:
  // A deque: libdbus links an open container to its parent's iterator, which must not move.
  std::deque<DBusMessageIter> iters_;
};

// The value of a property as the icon's image: a(iiay) with the 16 x 16 picture as ARGB32 words in
// network byte order, or an empty array.
void icon_pixmap(Writer& w, const std::vector<uint32_t>& bgra, int size);

}  // namespace kestro::platform::dbus

/*
 * Appends values to a D-Bus message through a stack of libdbus iterators. The last iterator is
 * where the next value goes: open pushes a child, close folds it back into its parent, and the
 * basic appenders write to whichever is last. Strings, though not object paths, first pass a
 * filter that leaves valid UTF-8 without NUL bytes. Every open needs its close, innermost first.
 */
#include "platform/dbus/dbus_writer.h"

namespace kestro::platform::dbus {

std::string bus_string(std::string_view text) {
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = uint8_t(text[i]);
    int length = c < 0x80             ? 1
                 : (c & 0xE0) == 0xC0 ? 2
                 : (c & 0xF0) == 0xE0 ? 3
                 : (c & 0xF8) == 0xF0 ? 4
                                      : 0;
    // The lead byte keeps just its payload bits; each continuation byte then adds six more.
    uint32_t code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    bool good = length > 0 && i + size_t(length) <= text.size();
    for (int k = 1; good && k < length; ++k) {
      const auto next = uint8_t(text[i + size_t(k)]);
      good = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are what libdbus refuses too.
    static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    // kLeast rejects codes written longer than needed: C0 80 decodes to 0, below the 0x80 that two
    // bytes must reach.
    good = good && code >= kLeast[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (good) {
      out.append(text.substr(i, size_t(length)));
      i += size_t(length);
    } else {
      // One byte is skipped, not the presumed length, so a good character right after a bad byte
      // survives. A text ending in a cut-off E2 82 yields two replacement characters.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

void Writer::string(std::string_view text) {
  const std::string s = bus_string(text);
  // libdbus wants the address of the char pointer, and `s` must live until the append has read it.
  const char* p = s.c_str();
  dbus_message_iter_append_basic(&iters_.back(), DBUS_TYPE_STRING, &p);
}

void Writer::object_path(const char* path) {
  dbus_message_iter_append_basic(&iters_.back(), DBUS_TYPE_OBJECT_PATH, &path);
}

void Writer::int32(int32_t value) {
  const dbus_int32_t v = value;
  dbus_message_iter_append_basic(&iters_.back(), DBUS_TYPE_INT32, &v);
}

void Writer::uint32(uint32_t value) {
  const dbus_uint32_t v = value;
  dbus_message_iter_append_basic(&iters_.back(), DBUS_TYPE_UINT32, &v);
}

void Writer::boolean(bool value) {
  const dbus_bool_t v = value ? TRUE : FALSE;
  dbus_message_iter_append_basic(&iters_.back(), DBUS_TYPE_BOOLEAN, &v);
}

void Writer::bytes(std::span<const uint8_t> data) {
  open(DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE_AS_STRING);
  const uint8_t* p = data.data();
  dbus_message_iter_append_fixed_array(&iters_.back(), DBUS_TYPE_BYTE, &p, int(data.size()));
  close();
}

void Writer::open(int type, const char* signature) {
  // This reference stays good across emplace_back because a deque does not move its elements when
  // it grows at an end.
  DBusMessageIter& parent = iters_.back();
  iters_.emplace_back();
  dbus_message_iter_open_container(&parent, type, signature, &iters_.back());
}

void Writer::close() {
  DBusMessageIter& child = iters_.back();
  // The child is popped after libdbus has closed it, as closing still reads it. An open container
  // is required: with the root iterator alone, size() - 2 would wrap.
  dbus_message_iter_close_container(&iters_[iters_.size() - 2], &child);
  iters_.pop_back();
}

void Writer::variant_string(std::string_view text) {
  open(DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING);
  string(text);
  close();
}

void Writer::variant_int32(int32_t value) {
  open(DBUS_TYPE_VARIANT, DBUS_TYPE_INT32_AS_STRING);
  int32(value);
  close();
}

void Writer::variant_uint32(uint32_t value) {
  open(DBUS_TYPE_VARIANT, DBUS_TYPE_UINT32_AS_STRING);
  uint32(value);
  close();
}

void Writer::variant_boolean(bool value) {
  open(DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING);
  boolean(value);
  close();
}

// The entry is left open: after the variant the caller must call close.
void Writer::open_entry(const char* key) {
  open(DBUS_TYPE_DICT_ENTRY);
  string(key);
}

void icon_pixmap(Writer& w, const std::vector<uint32_t>& bgra, int size) {
  w.open(DBUS_TYPE_ARRAY, "(iiay)");
  if (!bgra.empty() && bgra.size() == size_t(size) * size_t(size)) {
    // A picture whose alpha is zero everywhere was drawn without one: the system's icons show
    // such a picture opaque (its mask lets every pixel through), and so does ours.
    bool any_alpha = false;
    for (uint32_t p : bgra) any_alpha = any_alpha || (p >> 24) != 0;
    std::vector<uint8_t> argb;
    argb.reserve(bgra.size() * 4);
    // Shifts give the same byte order on any machine: 0x80112233 becomes 80 11 22 33.
    for (uint32_t p : bgra) {
      argb.push_back(any_alpha ? uint8_t(p >> 24) : 0xFF);
      argb.push_back(uint8_t(p >> 16));
      argb.push_back(uint8_t(p >> 8));
      argb.push_back(uint8_t(p));
    }
    w.open(DBUS_TYPE_STRUCT);
    w.int32(size);
    w.int32(size);
    w.bytes(argb);
    w.close();
  }
  w.close();
}

}  // namespace kestro::platform::dbus

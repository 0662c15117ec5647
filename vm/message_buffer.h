#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kestro {

inline constexpr int kErrorMessageOverflow = 102000;      // the message would not fit the buffer
inline constexpr int kErrorMessageValueTooLong = 102030;  // one appended value above 1024 bytes

// The one message text buffer of a run: scripts append the text of a message (commands 112 and
// 108), close it (command 81) and read it back with one class byte per character to lay it out.
// It also mirrors the style settings of text slot 0 for the text-information command.
class MessageBuffer {
 public:
  static constexpr size_t kCapacity = 8192;
  static constexpr size_t kValueLimit = 8189;    // append value: text length after the append
  static constexpr size_t kLiteralLimit = 8191;  // append literal: the length it must not reach
  static constexpr size_t kLongestValue = 1024;
  static constexpr char kSingleByte = '1';
  static constexpr char kDoubleByte = '2';
  static constexpr char kEndOfMessage = 'E';

  enum class Append { ok, overflow, value_too_long };

  // Mirror of text slot 0; colour 2 holds -1 until the text-settings command sets it.
  int32_t size = 20;
  int32_t height = 20;
  int32_t colour1 = 0xFFFFFF;
  int32_t colour2 = -1;
  uint8_t direction = 1;
  uint8_t orientation = 0;
  uint8_t bold = 0;
  uint8_t overlay = 0;
  uint8_t anti_alias = 1;

  // Appends the text of a value (command 112): two-byte characters whole, single-byte ones
  // outside 32..126 as a space. Nothing changes when it answers other than ok.
  Append append_value(std::string_view text);
  // Appends compiled literal bytes as they are (command 108), one class byte per character.
  Append append_literal(std::span<const uint8_t> bytes);
  // Closes the message (command 81): the next clearing point empties the buffer.
  void end_message();
  // The clearing point (the closing task's next turn, the text-file command): empties the
  // buffer when a clear was requested.
  void clear_if_requested();
  bool clear_requested() const { return clear_request_ != 0; }
  void request_clear() { clear_request_ = 1; }

  // The message text and the class bytes as system text values: reading gives the bytes up to
  // their terminator; writing copies the bytes (cut to fit) and leaves the counters alone.
  std::string_view text() const { return {text_.data(), length_of(text_)}; }
  std::string_view classes() const { return {classes_.data(), length_of(classes_)}; }
  void assign_text(std::string_view bytes) { assign(text_, bytes); }
  void assign_classes(std::string_view bytes) { assign(classes_, bytes); }
  int32_t text_length() const { return text_length_; }
  int32_t class_count() const { return class_count_; }

 private:
  using Area = std::array<char, kCapacity>;
  static size_t length_of(const Area& area);
  static void assign(Area& area, std::string_view bytes);
  void put_class(char c);

  uint8_t clear_request_ = 1;
  Area text_{};
  Area classes_{};
  int32_t text_length_ = 0;
  int32_t class_count_ = 0;
  std::array<int32_t, 2> further_counters_{};
};

}  // namespace kestro

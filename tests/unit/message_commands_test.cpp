// The message text buffer and its commands: append value (112), append literal (108), end of
// message (81), with the class bytes and the clearing at the closing task's next turn.
#include <gtest/gtest.h>

#include <string>

#include "base/sjis.h"
#include "tests/support/command_machine.h"
#include "vm/message_buffer.h"

namespace kestro {
namespace {

using test::CommandMachine;
using Sources = std::map<std::string, std::string>;

// Class 1 stands for a single-byte character and 2 for a double-byte one. There is one class per
// character while text_length counts bytes: "x字y" has the classes "121" but a length of 4.
TEST(MessageBuffer, AppendedValuesKeepOneClassPerCharacter) {
  struct Case {
    std::string value;  // Shift-JIS
    std::string text;
    std::string classes;
  };
  const Case cases[] = {
      {"-12", "-12", "111"},
      {"a\tb", "a b", "111"},  // control characters become spaces
      {utf8_to_sjis("あいう"), utf8_to_sjis("あいう"), "222"},
      {utf8_to_sjis("x字y"), utf8_to_sjis("x字y"), "121"},
      {std::string("z\x82", 2), "z ", "11"},  // a lead byte without its trail byte
  };
  for (const Case& c : cases) {
    // A new buffer for each case, since appends add up.
    MessageBuffer m;
    ASSERT_EQ(m.append_value(c.value), MessageBuffer::Append::ok);
    EXPECT_EQ(m.text(), c.text) << c.classes;
    EXPECT_EQ(m.classes(), c.classes);
    EXPECT_EQ(m.text_length(), int32_t(c.text.size()));
  }
}

TEST(MessageBuffer, LimitsRefuseWithoutChangingTheBuffer) {
  MessageBuffer m;
  const std::string k(1000, 'k');
  for (int i = 0; i < 8; ++i) ASSERT_EQ(m.append_value(k), MessageBuffer::Append::ok);
  // Eight appends hold 8000 bytes, so 190 more would make 8190 and are refused, while 189 still
  // fit. The second append also shows that the refused one left nothing behind.
  EXPECT_EQ(m.append_value(std::string(190, 'x')), MessageBuffer::Append::overflow);
  EXPECT_EQ(m.append_value(std::string(189, 'x')), MessageBuffer::Append::ok);  // 8189 exactly
  EXPECT_EQ(m.text_length(), 8189);

  MessageBuffer n;
  // The length of a single value has its own limit, which applies even to an empty buffer.
  EXPECT_EQ(n.append_value(std::string(1025, 'x')), MessageBuffer::Append::value_too_long);
  EXPECT_EQ(n.text_length(), 0);
  const std::string literal(8190, 'y');
  // The count of 8191 takes in the string's terminating zero, which may be read. A literal may
  // fill the buffer to 8190 bytes, one more than a value may.
  EXPECT_EQ(n.append_literal({reinterpret_cast<const uint8_t*>(literal.data()), 8191}),
            MessageBuffer::Append::overflow);  // would reach 8191
  EXPECT_EQ(n.append_literal({reinterpret_cast<const uint8_t*>(literal.data()), 8190}),
            MessageBuffer::Append::ok);
  EXPECT_EQ(n.text().size(), 8190u);
  // Closed messages that nobody clears never write past the class area.
  for (int i = 0; i < 10; ++i) n.end_message();
  EXPECT_EQ(n.classes().size(), MessageBuffer::kCapacity - 1);
  n.clear_if_requested();
  EXPECT_EQ(n.text(), "");
  EXPECT_EQ(n.classes(), "");
}

// message_end gives up the task's turn, so `step` stays 1 until the next frame. That turn first
// empties the buffer and then goes on, which is why only "7" is left afterwards.
TEST(MessageCommands, EndOfMessageYieldsAndTheNextTurnClears) {
  CommandMachine r(Sources{{"main.kts",
                            "global int step = 0\n"
                            "*SYSTEM_START\n"
                            "  message_literal text=\"あいう\"\n"
                            "  message_value value=-12\n"
                            "  message_value value=1.5\n"
                            "  message_value value=\"\tA\"\n"
                            "  step = 1\n"
                            "  message_end\n"
                            "  step = 2\n"
                            "  message_value value=7\n"
                            "  wait frames=1000\n"}});
  ASSERT_EQ(r.frame(), 0);
  EXPECT_EQ(r.integer("step"), 1);
  // Still readable for the rest of the frame.
  EXPECT_EQ(r.message.text(), utf8_to_sjis("あいう") + "-121.500000 A");
  // The three double-byte characters give "222". The values "-12", "1.500000" and " A" add 3 + 8 +
  // 2 = 13 single-byte classes, and the end of the message adds "E", which has no text.
  EXPECT_EQ(r.message.classes(), "222" + std::string(13, '1') + "E");
  EXPECT_EQ(r.system_task().message_wait, 1);
  ASSERT_EQ(r.frame(), 0);
  EXPECT_EQ(r.integer("step"), 2);
  EXPECT_EQ(r.message.text(), "7");
  EXPECT_EQ(r.message.classes(), "1");
  EXPECT_TRUE(r.reports.empty());
}

// The first script builds a value of 1100 characters, too long on its own. The second appends 10
// bytes at a time: 819 literals fill 8190 bytes, and the next one overflows.
TEST(MessageCommands, OverflowAndLongValuesAreNumberedErrorsThatStop) {
  const struct {
    const char* script;
    int error;
  } cases[] = {
      {"  while i < 1100\n"
       "    t = t + \"x\"\n"
       "    i += 1\n"
       "  endwhile\n"
       "  message_value value=t\n",
       102030},
      {"  while i < 900\n"
       "    message_literal text=\"0123456789\"\n"
       "    i += 1\n"
       "  endwhile\n",
       102000},
  };
  for (const auto& c : cases) {
    CommandMachine r(Sources{
        {"main.kts", std::string("global text t = \"\"\nglobal int i = 0\n*SYSTEM_START\n") +
                         c.script + "  wait frames=1000\n"}});
    // A frame result of 1 means the error stopped the run.
    EXPECT_EQ(r.frame(), 1) << c.error;
    ASSERT_FALSE(r.reports.empty());
    EXPECT_EQ(r.reports.back().number, c.error);
    EXPECT_TRUE(r.reports.back().location.present);
  }
}

}  // namespace
}  // namespace kestro

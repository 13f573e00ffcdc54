// The text kinds of scripted input: committed text, compositions with their cursor in
// characters (bytes in the event), the clipboard; the rest of the line is the text.

#include <gtest/gtest.h>

#include "host/inputscript.h"

namespace qubo::host {
namespace {

using platform::EventType;

TEST(InputScript, TextKindsTakeTheRestOfTheLineAsCp932) {
  const TInputScript s = ParseInputScript(
      "3 text abc # not a comment\r\n"
      "4 compose 2 \xE3\x81\xAB\xE3\x81\xBB\xE3\x82\x93\n"  // にほん, cursor after ほ
      "5 compose 9 ab\n"
      "6 compose 0\n"
      "7 clipboard  two  spaces\n"
      "8 text \xE6\x97\xA5\xE6\x9C\xAC\n");
  ASSERT_TRUE(s.error.empty()) << s.error;
  ASSERT_EQ(s.events.size(), 6u);
  EXPECT_EQ(s.events[0].event.type, EventType::TextInput);
  EXPECT_EQ(s.events[0].event.text, "abc # not a comment");
  EXPECT_EQ(s.events[1].event.type, EventType::TextEditing);
  EXPECT_EQ(s.events[1].event.text, "\x82\xC9\x82\xD9\x82\xF1");
  EXPECT_EQ(s.events[1].event.cursor, 4) << "two characters are four bytes";
  EXPECT_EQ(s.events[2].event.cursor, 2) << "a cursor past the end stops there";
  EXPECT_EQ(s.events[3].event.type, EventType::TextEditing);
  EXPECT_EQ(s.events[3].event.text, "") << "without text the composition ends";
  EXPECT_EQ(s.events[4].event.type, EventType::Clipboard);
  EXPECT_EQ(s.events[4].event.text, " two  spaces");
  EXPECT_EQ(s.events[5].event.text, "\x93\xFA\x96\x7B");
  EXPECT_EQ(s.events[5].tick, 8);
}

TEST(InputScript, TextKindsRefuseWhatTheyCannotCarry) {
  const char* bad[] = {"1 text", "1 compose", "1 compose x abc", "1 compose -1 a",
                       "1 text \xF0\x9F\x98\x80"};  // no CP932 form
  for (const char* line : bad) {
    const TInputScript s = ParseInputScript(std::string("1 move 0 0\n") + line + "\n");
    EXPECT_TRUE(s.events.empty()) << line;
    EXPECT_EQ(s.error.rfind("line 2: ", 0), 0u) << line << " -> " << s.error;
  }
}

}  // namespace
}  // namespace qubo::host

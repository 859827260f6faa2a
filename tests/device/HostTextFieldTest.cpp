#include <gtest/gtest.h>

#include "device/host/HostTextField.h"

namespace device {
namespace {

using platform::Message;

TEST(HostTextFieldTest, DeleteBackwardRemovesOneUserPerceivedCharacter) {
  struct Case {
    const char* start;
    const char* left;
  };
  const Case cases[] = {
      {"abc", "ab"},
      {"", ""},
      {"mă", "m"},                                   // precomposed ă: two bytes, one character
      {"ma\u0306", "m"},                             // a + combining breve
      {"ok\xF0\x9F\x87\xB7\xF0\x9F\x87\xB4", "ok"},  // a flag: two regional indicators
      {"x\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "x"},    // thumbs up with a skin tone
      {"\xD0\xB9", ""},                              // й
      {"a\r\n", "a"},                                // CR LF is one character
  };
  for (const Case& c : cases) {
    HostTextField field(c.start);
    field.deleteBackward(0);
    EXPECT_EQ(field.text(), c.left) << c.start;
  }
}

TEST(HostTextFieldTest, EventsFromTheKeyboardEditAtTheEndAndAreKeptWithTheirTimes) {
  HostTextField field("Bun");
  field.receive(Message("insertText", {{"text", "ă"}}), 0.5);
  field.receive(Message("haptic", {{"event", "impact"}, {"style", "light"}}), 0.5);
  field.receive(Message("insertText", {{"text", " ziua"}}), 1.25);
  field.receive(Message("deleteBackward"), 2);
  field.receive(Message("advanceToNextInputMode"), 3);
  field.receive(Message("rendered", {{"replyTo", 4}}), 3);  // an answer, not an event

  EXPECT_EQ(field.text(), "Bună ziu");
  EXPECT_EQ(field.inputModeSwitches(), 1);
  EXPECT_EQ(field.json(), nlohmann::json::parse(R"({"text": "Bună ziu", "events": [
      {"t": 0.5, "type": "insertText", "text": "ă"},
      {"t": 0.5, "type": "haptic"},
      {"t": 1.25, "type": "insertText", "text": " ziua"},
      {"t": 2, "type": "deleteBackward"},
      {"t": 3, "type": "advanceToNextInputMode"}]})"));
}

TEST(HostTextFieldTest, BrokenTextFromTheKeyboardCannotCorruptTheField) {
  HostTextField field("a");
  field.receive(Message("insertText", {{"text", std::string("b\xC3", 2)}}), 0);
  field.receive(Message("insertText", {{"text", 7}}), 0);
  EXPECT_EQ(field.text(), "ab\xEF\xBF\xBD");
  field.deleteBackward(0);
  field.deleteBackward(0);
  EXPECT_EQ(field.text(), "a");
}

}  // namespace
}  // namespace device

/*
 * Exercises a text field that stands in for one on a real device, checking its text, its caret and
 * its log of timed events. Edits arrive either as keyboard messages through receive or as direct
 * calls to insertText and deleteBackward, and both act at the current selection. The log is
 * bounded while the text is not, so the two are checked separately. Positions are given in UTF-16
 * units or in characters, while one delete can remove several of either.
 */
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
  // The empty start shows that a delete with nothing before the caret leaves the text empty.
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
  // Takes only the last letter of " ziua", which is why the text below ends in "ziu".
  field.receive(Message("deleteBackward"), 2);
  field.receive(Message("advanceToNextInputMode"), 3);
  field.receive(Message("rendered", {{"replyTo", 4}}), 3);  // an answer, not an event

  EXPECT_EQ(field.text(), "Bună ziu");
  EXPECT_EQ(field.inputModeSwitches(), 1);
  // Both sides are parsed JSON, so key order and spacing do not matter. The haptic entry keeps its
  // time and type but not its event or style.
  EXPECT_EQ(field.json(), nlohmann::json::parse(R"({"text": "Bună ziu", "events": [
      {"t": 0.5, "type": "insertText", "text": "ă"},
      {"t": 0.5, "type": "haptic"},
      {"t": 1.25, "type": "insertText", "text": " ziua"},
      {"t": 2, "type": "deleteBackward"},
      {"t": 3, "type": "advanceToNextInputMode"}]})"));
}

// A field typed into all day keeps only its latest events, and says how many went before them;
// the text keeps everything typed.
TEST(HostTextFieldTest, OnlyTheLatestEventsAreKeptAndTheJsonSaysHowManyWent) {
  struct Case {
    int typed;
    std::size_t kept;
    const char* json;
  };
  // With three typed and room for two, the event at time 0 goes and eventsDropped is 1. The key is
  // absent when nothing was dropped, and room for none still counts all three.
  const Case cases[] = {
      {2, 2, R"({"text": "ab", "events": [
          {"t": 0, "type": "insertText", "text": "a"},
          {"t": 1, "type": "insertText", "text": "b"}]})"},
      {3, 2, R"({"text": "abc", "eventsDropped": 1, "events": [
          {"t": 1, "type": "insertText", "text": "b"},
          {"t": 2, "type": "insertText", "text": "c"}]})"},
      {3, 0, R"({"text": "abc", "eventsDropped": 3, "events": []})"},
  };
  for (const Case& c : cases) {
    HostTextField field("", c.kept);
    for (int i = 0; i < c.typed; ++i) {
      field.receive(Message("insertText", {{"text", std::string(1, static_cast<char>('a' + i))}}),
                    i);
    }
    EXPECT_EQ(field.json(), nlohmann::json::parse(c.json)) << c.typed << " into " << c.kept;
  }

  HostTextField field;
  // The bound is inclusive, so this logs one event more than the field keeps; the insert after it
  // makes two more. The events at times 0 and 1 are dropped, leaving 2 as the oldest. Deletes on
  // an empty field are logged too.
  for (std::size_t i = 0; i <= HostTextField::kEventsKept; ++i)
    field.deleteBackward(static_cast<double>(i));
  field.insertText("z", 1e6);
  EXPECT_EQ(field.events().size(), HostTextField::kEventsKept);
  EXPECT_EQ(field.events().dropped(), 2u);
  EXPECT_EQ(field.events().begin()->t, 2) << "the oldest went first";
  // Asking from one below the count yields the newest event, the insert.
  EXPECT_EQ(field.events().since(field.events().count() - 1).events.at(0).text, "z");
}

// A person puts the caret or a selection anywhere; the keyboard types there.
TEST(HostTextFieldTest, TypingGoesWhereTheCaretOrTheSelectionIs) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t start, end;  // UTF-16 units, as a browser counts
    std::string typed;       // inserted; empty for one delete
    std::string left;
    std::size_t caret;  // UTF-16 units after
  };
  // Caret 5 in the flag case is one unit for x plus two for each regional indicator; deleting the
  // flag leaves 1. Caret 2 in "a😀b" falls inside the emoji and moves back to 1, so the typed x
  // lands before it and the caret ends at 2.
  const Case cases[] = {
      {"a caret in the middle", "inceput sfarsit", 7, 7, "x", "inceputx sfarsit", 8},
      {"a caret at the start", "abc", 0, 0, "x", "xabc", 1},
      {"a selection replaced", "inceput sfarsit", 0, 7, "Bună", "Bună sfarsit", 4},
      {"a selection given backwards", "abcdef", 4, 1, "-", "a-ef", 2},
      {"a place past the end", "ab", 9, 9, "c", "abc", 3},
      {"a delete before the caret", "inceput sfarsit", 7, 7, "", "incepu sfarsit", 6},
      {"a delete at the start", "abc", 0, 0, "", "abc", 0},
      {"a delete of a selection", "inceput sfarsit", 2, 9, "", "infarsit", 2},
      // U+1F600 is two UTF-16 units and four bytes; a flag is two characters and one grapheme.
      {"a caret after a character outside the basic plane", "a😀b", 3, 3, "x",
       "a😀xb", 4},
      {"a caret between a character's two units", "a😀b", 2, 2, "x", "ax😀b", 2},
      {"a delete of a whole flag", "x🇷🇴y", 5, 5, "", "xy", 1},
      {"a delete of a letter with its accent", "mă!", 3, 3, "", "m!", 1},
  };
  for (const Case& c : cases) {
    HostTextField field(c.text);
    // The ends may come in either order: 4 and 1 select "bcd", just as 1 and 4 would.
    field.selectUTF16(c.start, c.end);
    if (c.typed.empty()) {
      field.deleteBackward(0);
    } else {
      field.insertText(c.typed, 0);
    }
    EXPECT_EQ(field.text(), c.left) << c.what;
    // Equal ends mean that an edit always leaves a plain caret, even after replacing a selection.
    EXPECT_EQ(field.selectionUTF16(), (HostTextField::Selection{c.caret, c.caret})) << c.what;
  }
}

TEST(HostTextFieldTest, PlayCountsPlacesInCharacters) {
  HostTextField field("😀ăb");
  // The emoji is character 0 but fills units 0 and 1, so character 1, the ă, spans units 2 to 3.
  field.selectCharacters(1, 2);
  EXPECT_EQ(field.selectionUTF16(), (HostTextField::Selection{2, 3}));
  field.insertText("a", 0);
  EXPECT_EQ(field.text(), "😀ab");
  EXPECT_EQ(HostTextField("abc").selectionUTF16(), (HostTextField::Selection{3, 3}))
      << "a field starts with its caret at the end";
}

TEST(HostTextFieldTest, BrokenTextFromTheKeyboardCannotCorruptTheField) {
  HostTextField field("a");
  // The explicit length keeps the lone lead byte, which has no continuation byte after it. It is
  // stored as U+FFFD, the three bytes expected below.
  field.receive(Message("insertText", {{"text", std::string("b\xC3", 2)}}), 0);
  // A text value that is a number inserts nothing.
  field.receive(Message("insertText", {{"text", 7}}), 0);
  EXPECT_EQ(field.text(), "ab\xEF\xBF\xBD");
  // The first delete removes the replacement character whole, the second the b.
  field.deleteBackward(0);
  field.deleteBackward(0);
  EXPECT_EQ(field.text(), "a");
}

}  // namespace
}  // namespace device

#include "store/RecordLetters.h"

#include <gtest/gtest.h>

#include <string>

namespace store {
namespace {

// A record written from pieces is judged as the whole record would be, wherever the pieces are
// cut: through a character of two or three bytes, or between a backslash and what it escapes.
TEST(RecordLettersTest, ARecordReadInPiecesIsJudgedAsTheWholeRecord) {
  struct Case {
    const char* record;
    bool plain;
  };
  const Case cases[] = {
      {R"({"text":"hello"})", true},
      {R"({"text":"tab\there, quote\" and \\ backslash"})", true},
      {R"({"text":"a \\u that is a backslash and a u"})", true},
      {R"({"text":"\u00e9"})", false},
      {R"({"text":"é, ğ, ș, ẕ and ﬇: near the few but not among them"})", true},
      {R"({"text":"Straße"})", false},       // U+00DF, two bytes
      {R"({"text":"ı"})", false},            // U+0131
      {R"({"text":"ŉ and ſ"})", false},      // U+0149, U+017F
      {R"({"text":"ǰ"})", false},            // U+01F0
      {R"({"text":"ẖ"})", false},            // U+1E96, three bytes
      {R"({"text":"ẚ"})", false},            // U+1E9A, the last of its run
      {R"({"text":"ẛ"})", true},             // U+1E9B, the first past it
      {R"({"text":"ﬀ"})", false},            // U+FB00
      {R"({"text":"ﬆ"})", false},            // U+FB06, the last of its run
      {R"({"text":"ﬓ"})", true},             // U+FB13
  };
  for (const Case& c : cases) {
    const std::string record = c.record;
    SCOPED_TRACE(record);
    ASSERT_EQ(RecordLetters::plain(record), c.plain);
    for (std::size_t cut = 0; cut <= record.size(); ++cut) {
      RecordLetters::Reading reading;
      reading.take(std::string_view(record).substr(0, cut));
      reading.take(std::string_view(record).substr(cut));
      EXPECT_EQ(reading.plain(), c.plain) << "cut at " << cut;
    }
    RecordLetters::Reading bytewise;
    for (const char byte : record) bytewise.take(std::string_view(&byte, 1));
    EXPECT_EQ(bytewise.plain(), c.plain) << "a byte at a time";
  }
}

}  // namespace
}  // namespace store

/*
 * Checks OptionReader in two tables: the first parses single strings as three number types, the
 * second runs whole argument lists through a reader loop like one a command would write. In the
 * second, each option name is recorded before its value is read, so a case pins down both the
 * mistake reported and how far reading got.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "device/cli/OptionReader.h"

namespace device {
namespace {

TEST(OptionReaderTest, NumbersAreTheWholeTextWithoutBlanksOrPlusAndFinite) {
  struct Case {
    std::string text;
    // The three expectations are independent: nullopt means that type must refuse the text, even
    // where another type accepts it.
    std::optional<std::size_t> whole;
    std::optional<std::int32_t> field;
    std::optional<double> fraction;
  };
  // The large values sit at type limits: 2147483648 is one more than an int32_t can hold, so the
  // field is refused while the other two parse. 99999999999999999999 is past a 64-bit size_t but
  // still a finite double, whereas 1e999 overflows double too.
  const Case cases[] = {
      {"5", 5, 5, 5.0},
      {"0", 0, 0, 0.0},
      {"-3", std::nullopt, -3, -3.0},
      {"6.25", std::nullopt, std::nullopt, 6.25},
      {"1e3", std::nullopt, std::nullopt, 1000.0},
      {"2147483648", 2147483648u, std::nullopt, 2147483648.0},
      {"-2147483648", std::nullopt, INT32_MIN, -2147483648.0},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {" 5", std::nullopt, std::nullopt, std::nullopt},
      {"5 ", std::nullopt, std::nullopt, std::nullopt},
      {"+5", std::nullopt, std::nullopt, std::nullopt},
      {"5pt", std::nullopt, std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt, std::nullopt},
      {"-infinity", std::nullopt, std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt, std::nullopt},
      {"1e999", std::nullopt, std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt, 1e20},
  };
  for (const Case& c : cases) {
    // The quotes make leading and trailing blanks visible in a failure message.
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(OptionReader::parseNumber<std::size_t>(c.text), c.whole);
    EXPECT_EQ(OptionReader::parseNumber<std::int32_t>(c.text), c.field);
    EXPECT_EQ(OptionReader::parseNumber<double>(c.text), c.fraction);
  }
}

TEST(OptionReaderTest, KeepsTheFirstMistakeAndStopsThere) {
  struct Case {
    std::vector<std::string> args;
    std::string mistake;  // empty: none
    std::vector<std::string> seen;
  };
  // Reads --flag, --name VALUE (may be empty), --size 1..9, --mode a|b; anything else is unknown.
  const auto read = [](const std::vector<std::string>& args, std::vector<std::string>* seen) {
    OptionReader reader(args, "test");
    // The loop has no break for a mistake, so it relies on next() returning false after one: with
    // "--size 10 --bogus", "--bogus" is never seen.
    while (reader.next()) {
      // Recorded before the option is handled, so the one that causes the mistake is the last
      // entry.
      seen->push_back(reader.current());
      if (reader.at("--flag")) {
        continue;
      } else if (reader.at("--name")) {
        // Takes the following argument even if it is empty, so "--name --name" is one option with
        // a value, not a duplicate.
        reader.text("a name");
      } else if (reader.at("--size")) {
        // Both bounds are accepted: 9 passes and 10 is refused. An empty value gets the same
        // message as a missing one, with nothing quoted.
        reader.number<int>("a size from 1 to 9", 1, 9);
      } else if (reader.at("--mode")) {
        reader.choice("a or b", {"a", "b"});
      } else {
        reader.unknown();
      }
    }
    return reader.mistake().value_or("");
  };
  const Case cases[] = {
      {{}, "", {}},
      {{"--flag", "--name", "", "--size", "9", "--mode", "b"},
       "",
       {"--flag", "--name", "--size", "--mode"}},
      {{"--size"}, "--size needs a size from 1 to 9", {"--size"}},
      {{"--size", ""}, "--size needs a size from 1 to 9", {"--size"}},
      {{"--size", "10", "--bogus"}, "--size needs a size from 1 to 9, not '10'", {"--size"}},
      {{"--mode", "c"}, "--mode needs a or b, not 'c'", {"--mode"}},
      {{"--mode", ""}, "--mode needs a or b", {"--mode"}},
      {{"--flag", "--bogus", "--size", "0"},
       "unknown option '--bogus' for test",
       {"--flag", "--bogus"}},
      // A value is taken as it is, even when it looks like an option.
      {{"--name", "--size", "--flag"}, "", {"--name", "--flag"}},
      // Which of two values was meant cannot be told, nor whether a flag twice is a slip.
      {{"--mode", "a", "--flag", "--mode", "b", "--size", "1"},
       "--mode given twice",
       {"--mode", "--flag", "--mode"}},
      {{"--flag", "--flag"}, "--flag given twice", {"--flag", "--flag"}},
      {{"--name", "--name"}, "", {"--name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> seen;
    EXPECT_EQ(read(c.args, &seen), c.mistake);
    EXPECT_EQ(seen, c.seen);
  }
}

}  // namespace
}  // namespace device

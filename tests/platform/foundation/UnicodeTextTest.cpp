/*
 * Checks the Unicode helpers on UTF-8 text: canonical comparison, counting and cutting by
 * grapheme, trimming, character classes and repair of invalid bytes. The cases are chosen where
 * bytes, code points and visible characters differ.
 */
#include "platform/foundation/UnicodeText.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace platform {
namespace {

TEST(UnicodeTextTest, CanonicalEquivalence) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"s\u0326", "\u0219", true},               // s + comma below = ș
      {"a\u0306", "\u0103", true},               // a + breve = ă
      {"\u0041\u030A", "\u212B", true},          // A + ring = ångström sign (both NFC to Å)
      {"ș", "ş", false},                         // comma below is not cedilla
      {"abc", "abc", true},
      {"abc", "abC", false},
      {"", "", true},
      {"ﬁ", "fi", false},                        // compatibility, not canonical
  };
  for (const auto& [a, b, equal] : cases) {
    EXPECT_EQ(UnicodeText::canonicallyEqual(a, b), equal) << a << " vs " << b;
  }
}

TEST(UnicodeTextTest, GraphemeCount) {
  // Four regional indicators pair up into two flags, and an e with two marks counts once, so with
  // the x it makes 2.
  const std::pair<const char*, std::size_t> cases[] = {
      {"", 0},
      {"abc", 3},
      {"s\u0326", 1},
      {"👨‍👩‍👧‍👦", 1},           // family: one character
      {"🇷🇴🇲🇩", 2},              // two flags
      {"\r\n", 1},
      {"Привет", 6},
      {"e\u0301\u0302x", 2},
  };
  for (const auto& [text, count] : cases) EXPECT_EQ(UnicodeText::graphemeCount(text), count) << text;
  // The second argument caps the count: 5000 letters are reported as 2000.
  EXPECT_EQ(UnicodeText::graphemeCount(std::string(5000, 'a'), 2000), 2000u);
}

TEST(UnicodeTextTest, GraphemePrefixCutsBetweenWholeCharacters) {
  // In the last case the invalid byte becomes U+FFFD and counts as one character. Its literal is
  // split so that the b is not read as part of the \xFF escape.
  const std::tuple<std::string, std::size_t, std::string> cases[] = {
      {"", 3, ""},
      {"abc", 0, ""},
      {"abc", 5, "abc"},
      {"ab\u0219\u0326x", 3, "ab\u0219\u0326"},  // a combining mark stays with its letter
      {"a👨‍👩‍👧‍👦b", 2, "a👨‍👩‍👧‍👦"},
      {"🇷🇴🇲🇩", 1, "🇷🇴"},
      {std::string("a\xFF" "b", 3), 2, "a\uFFFD"},
  };
  for (const auto& [text, count, prefix] : cases) {
    EXPECT_EQ(UnicodeText::graphemePrefix(text, count), prefix) << text << " / " << count;
  }
  // Cuts a short prefix from a very long text.
  EXPECT_EQ(UnicodeText::graphemePrefix(std::string(1'000'000, 'a'), 28), std::string(28, 'a'));
}

TEST(UnicodeTextTest, TrimAndCharacterClasses) {
  EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines("\t\u00A0 ab c\u2029\n\u0085"), "ab c");
  EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines(" \u3000 "), "");
  EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines("\u200Bx"), "\u200Bx");  // ZWSP is Cf, not Zs
  EXPECT_TRUE(UnicodeText::isNumeric(U'7'));
  EXPECT_TRUE(UnicodeText::isNumeric(U'\u0663'));
  EXPECT_TRUE(UnicodeText::isNumeric(U'\u00BD'));
  EXPECT_FALSE(UnicodeText::isNumeric(U'a'));
  // One unit each for a and ș, and a surrogate pair for the emoji: 4.
  EXPECT_EQ(UnicodeText::utf16Length("aș😀"), 4u);
  // Only the bad byte is replaced; its neighbours stay.
  EXPECT_EQ(UnicodeText::sanitizeUTF8(std::string("a\xFF" "b", 3)), "a\uFFFDb");
  EXPECT_TRUE(UnicodeText::isValidUTF8("ăîș"));
  EXPECT_FALSE(UnicodeText::isValidUTF8(std::string("\xED\xA0\x80", 3)));  // a lone surrogate
}

}  // namespace
}  // namespace platform

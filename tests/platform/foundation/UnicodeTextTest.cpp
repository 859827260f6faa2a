/*
 * Pins down how UTF-8 text is compared, counted, cut and cleaned, mostly with tables of input and
 * expected result run through one loop. Characters here are grapheme clusters, so a letter with
 * its marks, a joined emoji family, a flag or CRLF counts as one. Some calls answer with byte
 * offsets into the input, while graphemePrefix returns text. The piece test goes beyond its table
 * and checks the cuts of a long mixed text against the boundaries that graphemes() gives.
 */
#include "platform/foundation/UnicodeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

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
  // Regional indicators pair up from the left, so four make two flags; both accents join the e,
  // which leaves two characters with the x.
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
  // The last argument caps the count, so 5000 letters answer 2000.
  EXPECT_EQ(UnicodeText::graphemeCount(std::string(5000, 'a'), 2000), 2000u);
}

TEST(UnicodeTextTest, GraphemePrefixCutsBetweenWholeCharacters) {
  // The last literal is split because the hex escape would otherwise take the b as another digit.
  // Its bad byte counts as one character and comes out as U+FFFD, so the two characters returned
  // take four bytes, not two.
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
  EXPECT_EQ(UnicodeText::graphemePrefix(std::string(1'000'000, 'a'), 28), std::string(28, 'a'));
}

TEST(UnicodeTextTest, GraphemePrefixBytesCountsWholeCharacters) {
  // The family is four emoji of 4 bytes and three joiners of 3, 25 in all, so after a and b it
  // ends at 27. Asking for more characters than there are gives the whole length.
  const std::tuple<std::string, std::size_t, std::size_t> cases[] = {
      {"", 1, 0},
      {"abc", 0, 0},
      {"abc", 3, 3},
      {"abc", 4, 3},
      {"ab\u0219\u0326x", 3, 6},
      {"ab👨‍👩‍👧‍👦c", 3, 27},
  };
  for (const auto& [text, count, bytes] : cases) {
    EXPECT_EQ(UnicodeText::graphemePrefixBytes(text, count), bytes) << text << " / " << count;
  }
}

TEST(UnicodeTextTest, PrintingPrefixCountsOnlyCharactersThatLeaveAMark) {
  std::string stacked = "e";
  for (int i = 0; i < 10; ++i) stacked += "\u0301";
  // The numbers are the printing characters wanted, the byte bound and the expected bytes. The
  // stacked e has 1 + 10 x 2 = 21 bytes: a bound of 5 keeps two accents, and a bound of 4 gives 3,
  // as the second accent would end at 5. Once a whole character is in, the cut falls back to its
  // end instead.
  const std::tuple<const char*, std::string, std::size_t, std::size_t, std::size_t> cases[] = {
      {"letters", "abc", 2, 100, 2},
      {"all of a shorter text", "ab", 5, 100, 2},
      {"spaces before count for nothing", "  a  b  ", 2, 100, 6},
      {"a zero-width space", "a\u200Bb", 2, 100, 5},
      {"line breaks and tabs", "a\n\t\r\nb", 2, 100, 6},
      {"an accent stays with its letter", "e\u0301x", 1, 100, 3},
      {"a lone accent leaves no mark", "\n\u0301a", 1, 100, 4},
      {"an emoji sequence", "👨‍👩‍👧‍👦x", 1, 100, 25},
      {"the byte bound, last in", "abcd", 10, 4, 4},
      {"the byte bound, first out", "abcde", 10, 4, 4},
      {"never inside a character", "abș", 10, 3, 2},
      {"inside a first character longer than the bound", stacked, 1, 5, 5},
      {"inside, but on a scalar", stacked, 1, 4, 3},
      {"none asked", "abc", 0, 100, 0},
  };
  for (const auto& [name, text, printing, mostBytes, bytes] : cases) {
    EXPECT_EQ(UnicodeText::printingPrefixBytes(text, printing, mostBytes), bytes) << name;
  }
}

// Each piece ends on a character boundary and holds at most the bound, but for one character
// longer than it; the pieces make the text again.
TEST(UnicodeTextTest, PiecesEndBetweenWholeCharacters) {
  using Ends = std::vector<std::size_t>;
  // The ends are running offsets, not lengths, and the last is the text's size. In the flag rows a
  // bound of 5 would just fit the a and half the flag, 1 + 4 bytes, so a cut made by scalars would
  // split it.
  const std::tuple<const char*, std::string, std::size_t, Ends> cases[] = {
      {"empty", "", 4, {}},
      {"one piece, the last byte in", "abcd", 4, {4}},
      {"the first byte out", "abcde", 4, {4, 5}},
      {"several", "abcdefghij", 4, {4, 8, 10}},
      // "abce" would fit, but the accent after the e belongs to it.
      {"an accent straddling the end", "abce\u0301f", 4, {3, 7}},
      {"an accent just in", "e\u0301f", 3, {3, 4}},
      {"a character alone between", "ae\u0301f", 3, {1, 4, 5}},
      {"a flag straddling the end", "a🇷🇴", 5, {1, 9}},
      {"a flag straddling, then more", "a🇷🇴b", 5, {1, 9, 10}},
      // Longer than a piece, the family goes alone and whole.
      {"an emoji sequence longer than a piece", "ab👨‍👩‍👧‍👦cd", 10, {2, 27, 29}},
      {"an emoji sequence just in", "👨‍👩‍👧‍👦ab", 25, {25, 27}},
      {"CRLF stays whole", "abc\r\nd", 4, {3, 6}},
  };
  for (const auto& [name, text, mostBytes, ends] : cases) {
    EXPECT_EQ(UnicodeText::pieceEnds(text, mostBytes), ends) << name;
  }

  std::string mixed;
  for (int i = 0; i < 3000; ++i) mixed += "ș\u0326e\u0301 👨‍👩‍👧‍👦🇷🇴\r\nx";
  // Starts at 0 and grows by each character's size, so it is sorted, as the binary searches below
  // need.
  std::vector<std::size_t> boundaries{0};
  for (const std::string& grapheme : UnicodeText::graphemes(mixed)) {
    boundaries.push_back(boundaries.back() + grapheme.size());
  }
  // At 1 and 7 the 25-byte family and the 8-byte flag exceed the bound and must go alone; at 4096
  // no character does.
  for (const std::size_t mostBytes : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    std::string joined;
    std::size_t start = 0;
    for (const std::size_t end : UnicodeText::pieceEnds(mixed, mostBytes)) {
      // Must hold before the subtraction below, which is unsigned and would wrap if an end fell
      // behind start.
      ASSERT_GT(end, start);
      EXPECT_TRUE(std::binary_search(boundaries.begin(), boundaries.end(), end)) << end;
      // The first boundary past start is the end of the character that begins there.
      const auto next = std::upper_bound(boundaries.begin(), boundaries.end(), start);
      // Over the bound only when one character alone is.
      if (end - start > mostBytes) {
        EXPECT_EQ(end, *next);
      }
      joined.append(mixed, start, end - start);
      start = end;
    }
    EXPECT_EQ(joined, mixed) << mostBytes;
  }
}

TEST(UnicodeTextTest, LeadingWhitespaceStopsAtTheFirstOtherCharacter) {
  // In the mixed row three ASCII controls take 3 bytes, U+00A0 takes 2, and U+2028 and U+3000 take
  // 3 each: 11 before the x.
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"a  ", 0},
      {"  a  ", 2},
      {"\t\n\r\u00A0\u2028\u3000x", 11},
      {"   ", 3},
      {std::string("\xFF "), 0},  // an ill-formed byte reads as U+FFFD, no white space
  };
  for (const auto& [text, bytes] : cases) {
    EXPECT_EQ(UnicodeText::leadingWhitespaceAndNewlineBytes(text), bytes) << text;
  }
}

TEST(UnicodeTextTest, TrimAndCharacterClasses) {
  EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines("\t\u00A0 ab c\u2029\n\u0085"), "ab c");
  EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines(" \u3000 "), "");
  EXPECT_EQ(UnicodeText::trimWhitespaceAndNewlines("\u200Bx"), "\u200Bx");  // ZWSP is Cf, not Zs
  EXPECT_TRUE(UnicodeText::isNumeric(U'7'));
  EXPECT_TRUE(UnicodeText::isNumeric(U'\u0663'));
  EXPECT_TRUE(UnicodeText::isNumeric(U'\u00BD'));
  EXPECT_FALSE(UnicodeText::isNumeric(U'a'));
  // The emoji lies above U+FFFF and takes a surrogate pair: 1 + 1 + 2 = 4.
  EXPECT_EQ(UnicodeText::utf16Length("aș😀"), 4u);
  EXPECT_EQ(UnicodeText::sanitizeUTF8(std::string("a\xFF" "b", 3)), "a\uFFFDb");
  EXPECT_TRUE(UnicodeText::isValidUTF8("ăîș"));
  EXPECT_FALSE(UnicodeText::isValidUTF8(std::string("\xED\xA0\x80", 3)));  // a lone surrogate
}

}  // namespace
}  // namespace platform

/*
 * Checks that text normalised or compared in pieces comes out as it would whole, wherever the cuts
 * fall. One table of string pairs feeds two tests: the first pushes each string through a stream,
 * and the second compares the two sides as sources cut at unrelated sizes, in both orders. The
 * last two tests cover what a stream holds back on long text and how little is read once the
 * answer is known. A source gives an empty piece at its end and nullopt when a read fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NfcStream.h"
#include "platform/foundation/UnicodeText.h"

namespace platform {
namespace {

// Size 1 splits every multi-byte character, while 4096 takes the short texts whole and still cuts
// the longest: 12000 decomposed bytes go in three pieces.
constexpr std::size_t kPieceSizes[] = {1, 2, 3, 7, 4096};

// `text` handed out `size` bytes at a time, then the end.
UnicodeText::Pieces piecesOf(const std::string& text, std::size_t size) {
  return [&text, size, at = std::size_t{0}]() mutable -> std::optional<std::string_view> {
    const std::string_view piece = std::string_view(text).substr(at, size);
    // Stepping by the piece's own length stops `at` at the text's end, where substr gives the
    // empty piece that means the end; stepping by `size` could pass it, and substr would then
    // throw.
    at += piece.size();
    return piece;
  };
}

std::string repeated(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// Each pair as the repeat test meets it: one side's characters and the other's cut apart at every
// piece size, the pieces of one side not lined up with the other's.
struct Pair {
  const char* name;
  std::string a;
  std::string b;
  bool equal;
};

std::vector<Pair> pairs() {
  // The row with marks in either order shows why a letter and its first mark can't be given out at
  // once: after a and U+0301 may come a U+0323, which sorts before it and joins the a instead,
  // giving U+1EA1 U+0301.
  return {
      {"a base letter, its mark in the next piece", "e\xCC\x81", "\xC3\xA9", true},
      {"decomposed against composed, many times", repeated("ae\xCC\x81", 3000),
       repeated("a\xC3\xA9", 3000), true},
      {"a Hangul syllable from its three jamo", "x\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8y",
       "x\xEA\xB0\x81y", true},
      {"marks in either canonical order", "a\xCC\xA3\xCC\x81", "a\xCC\x81\xCC\xA3", true},
      {"the angstrom sign, a singleton", "\xE2\x84\xAB", "\xC3\x85", true},
      {"a mark the other lacks", "e\xCC\x81", "e", false},
      {"another mark", "e\xCC\x81", "e\xCC\x80", false},
      {"one character longer", repeated("ab", 5000), repeated("ab", 5000) + "c", false},
      {"a difference at the end only", repeated("e\xCC\x81", 2000) + "x",
       repeated("\xC3\xA9", 2000) + "y", false},
      {"both empty", "", "", true},
      {"empty against a mark", "", "\xCC\x81", false},
      {"a character cut between pieces", "\xC8\x99\xC8\x9B", "\xC8\x99\xC8\x9B", true},
      {"a bad byte read as U+FFFD", "a\xC3z", "a\xEF\xBF\xBDz", true},
      {"a sequence cut short at the end", "a\xE2\x82", "a\xEF\xBF\xBD", true},
      {"a four-byte character and its look-alike", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", false},
  };
}

TEST(NfcStreamTest, PiecesGiveTheWholeTextsNfcWhereverTheyAreCut) {
  for (const Pair& pair : pairs()) {
    for (const std::string* text : {&pair.a, &pair.b}) {
      const std::string expected = UnicodeText::nfc(UnicodeText::sanitizeUTF8(*text));
      for (const std::size_t size : kPieceSizes) {
        NfcStream stream;
        std::string out;
        for (std::size_t at = 0; at < text->size(); at += size) {
          stream.push(std::string_view(*text).substr(at, size), out);
        }
        // An empty text skips the loop, so finish must also work with nothing pushed.
        stream.finish(out);
        EXPECT_EQ(out, expected) << pair.name << ", pieces of " << size;
        EXPECT_EQ(stream.held(), 0u);
      }
    }
  }
}

TEST(NfcStreamTest, TextsCompareInPiecesAsWholeBothWaysRound) {
  for (const Pair& pair : pairs()) {
    // Holds the table to the whole-text comparison first, so a wrong row shows here and not as a
    // mismatch in pieces.
    ASSERT_EQ(UnicodeText::canonicallyEqual(UnicodeText::sanitizeUTF8(pair.a),
                                            UnicodeText::sanitizeUTF8(pair.b)),
              pair.equal)
        << pair.name;
    for (const std::size_t left : kPieceSizes) {
      for (const std::size_t right : kPieceSizes) {
        EXPECT_EQ(
            UnicodeText::canonicallyEqualPieces(piecesOf(pair.a, left), piecesOf(pair.b, right)),
            pair.equal)
            << pair.name << ", pieces of " << left << " and " << right;
        EXPECT_EQ(
            UnicodeText::canonicallyEqualPieces(piecesOf(pair.b, right), piecesOf(pair.a, left)),
            pair.equal)
            << pair.name << " turned round, pieces of " << right << " and " << left;
      }
    }
  }
}

TEST(NfcStreamTest, OrdinaryTextHoldsOnlyTheLastCharacterBack) {
  // A base letter may still take a mark from the next piece; nothing before it can change.
  NfcStream stream;
  std::string out;
  const std::string text = repeated("se\xCC\x81\xC8\x9B ", 20000);
  std::size_t most = 0;
  // The unit is 7 bytes and 4096 is 585 units and one byte, so each cut falls one byte further
  // into the unit and the 35 pieces cut it at every place.
  for (std::size_t at = 0; at < text.size(); at += 4096) {
    stream.push(std::string_view(text).substr(at, 4096), out);
    most = std::max(most, stream.held());
  }
  stream.finish(out);
  EXPECT_LE(most, 8u);
  EXPECT_EQ(out, UnicodeText::nfc(text));
}

TEST(NfcStreamTest, AFailedReadAnswersNothingAndADifferenceStopsEarly) {
  const std::string text = repeated("a", 100000);
  int reads = 0;
  const UnicodeText::Pieces failing = [&]() -> std::optional<std::string_view> {
    // Thirty matching bytes come before the failed fourth read, so no difference could have
    // settled the answer first.
    if (++reads > 3) return std::nullopt;
    return std::string_view(text).substr(0, 10);
  };
  EXPECT_EQ(UnicodeText::canonicallyEqualPieces(piecesOf(text, 10), failing), std::nullopt);

  // A first piece that differs is the answer: the rest of a long text is never asked for.
  const std::string other = "b" + text;
  std::size_t asked = 0;
  const UnicodeText::Pieces counted =
      [&, at = std::size_t{0}]() mutable -> std::optional<std::string_view> {
    const std::string_view piece = std::string_view(other).substr(at, 1000);
    at += piece.size();
    asked += piece.size();
    return piece;
  };
  EXPECT_EQ(UnicodeText::canonicallyEqualPieces(piecesOf(text, 1000), counted), false);
  EXPECT_LE(asked, 1000u);
}

}  // namespace
}  // namespace platform

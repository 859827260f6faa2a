#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Unicode questions the product asks of UTF-8 text, answered by ICU. Invalid UTF-8 is read with
// U+FFFD in place of each bad sequence.
class UnicodeText {
 public:
  // Canonical composition (NFC).
  static std::string nfc(std::string_view text);
  // Equal under canonical equivalence: the NFC forms are equal.
  static bool canonicallyEqual(std::string_view a, std::string_view b);
  // Where a text comes from a piece at a time: the next piece (valid until the next call), empty
  // at the end, none when reading failed.
  using Pieces = std::function<std::optional<std::string_view>()>;
  // canonicallyEqual of sanitizeUTF8 of the texts `a` and `b` give, read in step, so that about a
  // piece of each is held whatever their length (NfcStream); it stops at the first difference.
  // None when a source failed before the answer was known.
  static std::optional<bool> canonicallyEqualPieces(const Pieces& a, const Pieces& b);

  // User-perceived characters (extended grapheme clusters), counting at most `limit` of them so a
  // length test on a huge text stops early.
  static std::size_t graphemeCount(std::string_view text,
                                   std::size_t limit = static_cast<std::size_t>(-1));

  // The first `count` user-perceived characters of the text (all of it when it has fewer), sanitized;
  // only that much of the text is looked at.
  static std::string graphemePrefix(std::string_view text, std::size_t count);

  // How many bytes the first `count` user-perceived characters of well-formed `text` take (all of
  // it when it has fewer); only that much of the text is looked at.
  static std::size_t graphemePrefixBytes(std::string_view text, std::size_t count);
  // How many bytes of well-formed `text` it takes to hold `printing` user-perceived characters
  // that leave a mark (one of their scalars is a letter, number, punctuation, symbol, spacing mark
  // or an unassigned or private character; not white space, line breaks, controls, formatting or
  // lone non-spacing marks), taking every character before each of them; at most `mostBytes`,
  // cut at the last character boundary within them (inside a character only when its first one
  // is longer). All of it when it holds fewer.
  static std::size_t printingPrefixBytes(std::string_view text, std::size_t printing,
                                         std::size_t mostBytes);
  // Where pieces of at most `mostBytes` bytes of well-formed `text` end, cut on user-perceived
  // character boundaries, the last at text.size(); a character longer than that is a piece of its
  // own. None for empty text.
  static std::vector<std::size_t> pieceEnds(std::string_view text, std::size_t mostBytes);

  // The text cut into its user-perceived characters, in order; their concatenation is the
  // (sanitized) text.
  static std::vector<std::string> graphemes(std::string_view text);
  // The text without its last user-perceived character.
  static std::string_view droppingLastGrapheme(std::string_view text);
  // Full upper-casing in the root locale (so "ß" becomes "SS" and Cyrillic letters map too).
  static std::string uppercased(std::string_view text);

  // Tab, line breaks U+000A..U+000D, U+0085, U+2028, U+2029 and every space separator (Zs).
  static bool isWhitespaceOrNewline(char32_t c);
  // Has the Unicode numeric property (any numeric type).
  static bool isNumeric(char32_t c);
  // `text` without white space and line breaks at either end.
  static std::string_view trimWhitespaceAndNewlines(std::string_view text);
  // How many bytes of white space and line breaks `text` begins with; only that much of it, and
  // the character after, is looked at.
  static std::size_t leadingWhitespaceAndNewlineBytes(std::string_view text);

  // Length in UTF-16 code units.
  static std::size_t utf16Length(std::string_view text);
  static bool isValidUTF8(std::string_view text);
  // How many bytes at the start of `text` are ASCII.
  static std::size_t asciiPrefixBytes(std::string_view text);
  // `text` with every ill-formed sequence replaced by U+FFFD.
  static std::string sanitizeUTF8(std::string_view text);
  // How many bytes at the end of `bytes` begin a UTF-8 sequence that is not complete yet: where a
  // text read in pieces is cut between the scalars a walk over the whole text finds (a lead byte is
  // never taken into the sequence before it).
  static std::size_t incompleteTailBytes(std::string_view bytes);
  // Appends scalar `c` (not a surrogate, at most U+10FFFF) in UTF-8.
  static void appendUTF8(std::string& out, char32_t c);
};

}  // namespace platform

/*
 * Answers questions about UTF-8 text by two kinds of walk: forEachScalar decodes one scalar at a
 * time, and ICU's character break iterator steps over whole user-perceived characters. Both report
 * positions as byte offsets into the UTF-8, so results can cut the text directly. Comparison goes
 * through NFC, either of whole texts or, for texts read in pieces, through one NfcStream for each
 * side. When ICU cannot supply a normalizer or an iterator, the functions here fall back to the
 * text unchanged, a zero or empty result, or cuts at scalar boundaries. No state of this code's
 * own is kept between calls.
 */
#include "platform/foundation/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/foundation/NfcStream.h"

namespace platform {
namespace {

// The instance is shared and owned by ICU, so callers must not delete it. Null when ICU cannot
// load its normalization data.
const icu::Normalizer2* nfcNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  return U_SUCCESS(status) ? normalizer : nullptr;
}

// Walks the scalars of UTF-8 text, ill-formed sequences coming out as U+FFFD.
template <typename Visit>
void forEachScalar(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    // The visitor gets the scalar and the byte range [start, i) it came from; returning false ends
    // the walk early. For a bad sequence the range covers the bytes replaced, which need not be
    // three like U+FFFD itself.
    if (!visit(static_cast<char32_t>(c), start, i)) return;
  }
}

}  // namespace

std::string UnicodeText::nfc(std::string_view text) {
  const auto* normalizer = nfcNormalizer();
  if (!normalizer) return std::string(text);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  normalizer->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

bool UnicodeText::canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Texts already in NFC are equivalent only when identical, which is the common case by far.
  const auto* normalizer = nfcNormalizer();
  if (normalizer) {
    UErrorCode status = U_ZERO_ERROR;
    const bool aNormal = normalizer->isNormalizedUTF8(
        icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())), status);
    const bool bNormal = normalizer->isNormalizedUTF8(
        icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
    // Both must be normal for the shortcut to hold. Composed C3 A9 and decomposed 65 CC 81 differ
    // in bytes, but the second is not NFC, so the pair goes on to the full comparison and comes
    // out equal.
    if (U_SUCCESS(status) && aNormal && bNormal) return false;
  }
  return nfc(a) == nfc(b);
}

namespace {

// One side of a compare: its NFC so far, and how much of it is already matched.
struct NormalizedSide {
  explicit NormalizedSide(const UnicodeText::Pieces& from) : pieces(from) {}
  // A reference, not a copy: the caller's source must outlive this side, and reading here advances
  // it.
  const UnicodeText::Pieces& pieces;
  NfcStream stream;
  std::string normal;
  std::size_t matched = 0;
  bool ended = false;

  std::string_view unmatched() const { return std::string_view(normal).substr(matched); }
  // False when the source failed.
  bool pull() {
    // Dropping text once it is matched keeps the buffer to about one piece. Unmatched text must
    // stay, since the other side has yet to be compared with it.
    if (matched == normal.size()) {
      normal.clear();
      matched = 0;
    }
    const auto piece = pieces();
    if (!piece) return false;
    if (piece->empty()) {
      // The end of the source releases what the stream still holds back. It must happen once only,
      // so callers check `ended` before pulling again.
      stream.finish(normal);
      ended = true;
    } else {
      stream.push(*piece, normal);
    }
    return true;
  }
};

}  // namespace

// Each round matches the common prefix of the two buffers, then reads more for the side that ran
// out. With "ab" against "abc", two bytes match and the left side is pulled; if that is its end,
// the leftover "c" makes the answer false. A pull that adds no text just leads to another round.
std::optional<bool> UnicodeText::canonicallyEqualPieces(const Pieces& a, const Pieces& b) {
  NormalizedSide sides[2] = {NormalizedSide(a), NormalizedSide(b)};
  for (;;) {
    // Views into the buffers, taken afresh each round because a pull may clear or reallocate the
    // string beneath them.
    const std::string_view left = sides[0].unmatched();
    const std::string_view right = sides[1].unmatched();
    const std::size_t common = std::min(left.size(), right.size());
    if (left.substr(0, common) != right.substr(0, common)) return false;
    sides[0].matched += common;
    sides[1].matched += common;
    // One side has nothing unmatched now: it is read on, unless it has ended, when the other
    // must end with nothing more.
    NormalizedSide& behind = sides[0].unmatched().empty() ? sides[0] : sides[1];
    NormalizedSide& other = &behind == &sides[0] ? sides[1] : sides[0];
    if (!behind.ended) {
      if (!behind.pull()) return std::nullopt;
    } else if (!other.unmatched().empty()) {
      return false;
    } else if (other.ended) {
      return true;
    } else if (!other.pull()) {
      return std::nullopt;
    }
  }
}

std::size_t UnicodeText::graphemeCount(std::string_view text, std::size_t limit) {
  if (text.empty() || limit == 0) return 0;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  // Declared before the iterator so that it is destroyed after it: the iterator reads through this
  // UText.
  std::unique_ptr<UText, decltype(&utext_close)> guard(ut, &utext_close);
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !breaks) return 0;
  breaks->setText(ut, status);
  if (U_FAILURE(status)) return 0;
  std::size_t count = 0;
  // first() stands at offset 0, so each later next() passes exactly one character.
  breaks->first();
  while (breaks->next() != icu::BreakIterator::DONE) {
    if (++count >= limit) break;
  }
  return count;
}

std::string UnicodeText::graphemePrefix(std::string_view text, std::size_t count) {
  if (text.empty() || count == 0) return "";
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  std::unique_ptr<UText, decltype(&utext_close)> guard(ut, &utext_close);
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !breaks) return "";
  breaks->setText(ut, status);
  if (U_FAILURE(status)) return "";
  std::size_t end = 0;
  breaks->first();
  for (std::size_t taken = 0; taken < count; ++taken) {
    const std::int32_t next = breaks->next();
    if (next == icu::BreakIterator::DONE) break;
    // For a UText over UTF-8 the iterator's positions are byte offsets, so this can be used in
    // substr as it is. When the text runs out early, `end` stays at its last boundary, the end of
    // the text.
    end = static_cast<std::size_t>(next);
  }
  // Sanitized after the cut, because the offsets belong to the original bytes and replacements can
  // change the length.
  return sanitizeUTF8(text.substr(0, end));
}

namespace {

using BreakIteratorPtr = std::unique_ptr<icu::BreakIterator>;
using UTextPtr = std::unique_ptr<UText, decltype(&utext_close)>;

// A character break iterator over `text`, which must outlive it; none when ICU cannot make one.
struct CharacterBreaks {
  // ICU calls do nothing once `status` holds a failure, so one check at the end covers every step.
  // A null `iterator` is the sign of failure that callers must test.
  explicit CharacterBreaks(std::string_view text) : ut(nullptr, &utext_close) {
    UErrorCode status = U_ZERO_ERROR;
    ut.reset(utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
    iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && iterator) iterator->setText(ut.get(), status);
    if (U_FAILURE(status)) iterator.reset();
  }
  // Must stay ahead of `iterator`: members are destroyed in reverse order, and the iterator goes
  // first.
  UTextPtr ut;
  BreakIteratorPtr iterator;
};

// The ignorable test comes first because category alone misleads: the Hangul filler U+3164 is
// classed as a letter yet shows nothing. Unassigned and private characters reach the default and
// count as leaving a mark.
bool leavesMark(char32_t c) {
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
    return false;
  }
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_SURROGATE:
      return false;
    default:
      return true;
  }
}

// The last scalar boundary of well-formed `text` at or before `at`.
std::size_t scalarBoundaryAtOrBefore(std::string_view text, std::size_t at) {
  // Also keeps the loop below from reading text[at] past the end. Inside the text, "é" (C3 A9)
  // with `at` 1 lands on the trail byte A9 and steps back to 0.
  if (at >= text.size()) return text.size();
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::size_t UnicodeText::graphemePrefixBytes(std::string_view text, std::size_t count) {
  if (text.empty() || count == 0) return 0;
  CharacterBreaks breaks(text);
  if (!breaks.iterator) return 0;
  std::size_t end = 0;
  breaks.iterator->first();
  for (std::size_t taken = 0; taken < count; ++taken) {
    const std::int32_t next = breaks.iterator->next();
    if (next == icu::BreakIterator::DONE) break;
    end = static_cast<std::size_t>(next);
  }
  return end;
}

std::size_t UnicodeText::printingPrefixBytes(std::string_view text, std::size_t printing,
                                             std::size_t mostBytes) {
  if (text.empty() || printing == 0 || mostBytes == 0) return 0;
  CharacterBreaks breaks(text);
  // Without character boundaries `printing` cannot be counted, so only the byte limit applies.
  if (!breaks.iterator) return scalarBoundaryAtOrBefore(text, std::min(text.size(), mostBytes));
  std::size_t start = 0;
  std::size_t seen = 0;
  breaks.iterator->first();
  for (std::int32_t next = breaks.iterator->next(); next != icu::BreakIterator::DONE;
       next = breaks.iterator->next()) {
    const auto end = static_cast<std::size_t>(next);
    if (end > mostBytes) {
      // `start` is the end of the last character that fitted. It is 0 only when the very first
      // character is too long, and then the cut falls between that character's scalars.
      return start > 0 ? start : scalarBoundaryAtOrBefore(text, mostBytes);
    }
    bool marks = false;
    // One scalar that leaves a mark is enough for the whole character, so the walk stops there and
    // `marks` keeps the true.
    forEachScalar(text.substr(start, end - start), [&](char32_t c, std::int32_t, std::int32_t) {
      marks = leavesMark(c);
      return !marks;
    });
    // Blank characters are passed over but their bytes still count: for "a b" and `printing` 2,
    // the space leaves `seen` at 1 and "b" brings it to 2, giving 3 bytes.
    if (marks && ++seen == printing) return end;
    start = end;
  }
  return text.size();
}

std::vector<std::size_t> UnicodeText::pieceEnds(std::string_view text, std::size_t mostBytes) {
  std::vector<std::size_t> ends;
  if (text.empty()) return ends;
  // With a limit of 0 a piece could make no progress.
  mostBytes = std::max<std::size_t>(mostBytes, 1);
  CharacterBreaks breaks(text);
  std::size_t start = 0;
  while (text.size() - start > mostBytes) {
    std::size_t end = 0;
    if (breaks.iterator) {
      // The last boundary that keeps the piece within its bytes, else the end of the one long
      // character that begins it.
      const auto within = static_cast<std::int32_t>(start + mostBytes + 1);
      const std::int32_t before = breaks.iterator->preceding(within);
      end = before != icu::BreakIterator::DONE && static_cast<std::size_t>(before) > start
                ? static_cast<std::size_t>(before)
                : static_cast<std::size_t>(
                      breaks.iterator->following(static_cast<std::int32_t>(start)));
    } else {
      end = scalarBoundaryAtOrBefore(text, start + mostBytes);
      // A scalar longer than the limit would leave `end` at `start` and the loop would not
      // advance.
      if (end <= start) end = start + mostBytes;
    }
    ends.push_back(end);
    start = end;
  }
  if (start < text.size()) ends.push_back(text.size());
  return ends;
}

namespace {

// Byte offsets of the grapheme boundaries of valid UTF-8 `text`, 0 and text.size() included.
std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
  std::vector<std::size_t> offsets{0};
  if (text.empty()) return offsets;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  std::unique_ptr<UText, decltype(&utext_close)> guard(ut, &utext_close);
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_SUCCESS(status) && breaks) breaks->setText(ut, status);
  if (U_FAILURE(status) || !breaks) {
    // The whole text then counts as a single character, so graphemes() still joins back to the
    // full text.
    offsets.push_back(text.size());
    return offsets;
  }
  breaks->first();
  for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
    offsets.push_back(static_cast<std::size_t>(end));
  }
  return offsets;
}

}  // namespace

std::vector<std::string> UnicodeText::graphemes(std::string_view text) {
  const std::string valid = sanitizeUTF8(text);
  const std::vector<std::size_t> offsets = graphemeBoundaries(valid);
  std::vector<std::string> result;
  // Neighbouring offsets bound one character: {0, 3, 4} gives bytes 0 to 3 and 3 to 4. Empty text
  // has the single offset 0 and gives nothing.
  for (std::size_t i = 1; i < offsets.size(); ++i) {
    result.push_back(valid.substr(offsets[i - 1], offsets[i] - offsets[i - 1]));
  }
  return result;
}

std::string_view UnicodeText::droppingLastGrapheme(std::string_view text) {
  if (!isValidUTF8(text)) return text.substr(0, text.empty() ? 0 : text.size() - 1);
  const std::vector<std::size_t> offsets = graphemeBoundaries(text);
  // The last offset is the text's end, so the one before it is where the last character starts:
  // "ab" has {0, 1, 2} and is cut at 1. Empty text has only one offset and stays empty.
  return text.substr(0, offsets.size() < 2 ? 0 : offsets[offsets.size() - 2]);
}

std::string UnicodeText::uppercased(std::string_view text) {
  // ICU maps case on UTF-16, hence the conversion there and back. The result may differ in length
  // from the input.
  icu::UnicodeString string = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  string.toUpper(icu::Locale::getRoot());
  std::string result;
  string.toUTF8String(result);
  return result;
}

bool UnicodeText::isWhitespaceOrNewline(char32_t c) {
  // Tab and the line breaks up to U+0085 are control characters, and U+2028 and U+2029 have
  // categories of their own, so the space separator test below would miss them.
  if (c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) {
    return true;
  }
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool UnicodeText::isNumeric(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string_view UnicodeText::trimWhitespaceAndNewlines(std::string_view text) {
  // text.size() stands for "nothing found yet", which no scalar's start can equal. For " a b " the
  // walk sets `begin` to 1 and moves `end` to 2, then 4, keeping the inner space.
  std::size_t begin = text.size();
  std::size_t end = 0;
  forEachScalar(text, [&](char32_t c, std::int32_t start, std::int32_t next) {
    if (!isWhitespaceOrNewline(c)) {
      if (begin == text.size()) begin = static_cast<std::size_t>(start);
      end = static_cast<std::size_t>(next);
    }
    return true;
  });
  // Text of white space alone leaves `end` at 0, and the subtraction below would wrap around.
  if (begin >= end) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

std::size_t UnicodeText::leadingWhitespaceAndNewlineBytes(std::string_view text) {
  // Stays at the full size when no other character is met, so text of white space alone counts
  // whole.
  std::size_t end = text.size();
  forEachScalar(text, [&](char32_t c, std::int32_t start, std::int32_t) {
    if (isWhitespaceOrNewline(c)) return true;
    end = static_cast<std::size_t>(start);
    return false;
  });
  return end;
}

std::size_t UnicodeText::utf16Length(std::string_view text) {
  std::size_t units = 0;
  forEachScalar(text, [&](char32_t c, std::int32_t, std::int32_t) {
    // Scalars above U+FFFF take a surrogate pair, so U+1F600 adds 2; a bad sequence adds 1 for its
    // U+FFFD.
    units += c > 0xFFFF ? 2 : 1;
    return true;
  });
  return units;
}

std::size_t UnicodeText::asciiPrefixBytes(std::string_view text) {
  std::size_t at = 0;
  // Eight bytes at a time: most texts are mostly ASCII.
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    // The mask picks the top bit of each byte, which ASCII leaves clear, so byte order does not
    // matter. `at` stays at the start of the failing word, and the loop below finds the exact
    // byte.
    if (word & 0x8080808080808080u) break;
  }
  while (at < text.size() && static_cast<std::uint8_t>(text[at]) < 0x80) ++at;
  return at;
}

bool UnicodeText::isValidUTF8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // Skipping ASCII always lands on a scalar boundary, so decoding can start there.
  auto i = static_cast<std::int32_t>(asciiPrefixBytes(text));
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string UnicodeText::sanitizeUTF8(std::string_view text) {
  if (isValidUTF8(text)) return std::string(text);
  std::string out;
  // U+FFFD takes three bytes and may replace a single one, so the result can outgrow the input: 61
  // FF 62 becomes 61 EF BF BD 62.
  out.reserve(text.size() + 16);
  forEachScalar(text, [&](char32_t c, std::int32_t, std::int32_t) {
    char buffer[4];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), n, static_cast<UChar32>(c));
    out.append(buffer, static_cast<std::size_t>(n));
    return true;
  });
  return out;
}

// Looks back at most three bytes for a lead byte, as a sequence has at most four. Ending in E2 82,
// it finds E2 at `back` 2, which needs 3 bytes, and returns 2; ending in E2 82 AC it returns 0.
std::size_t UnicodeText::incompleteTailBytes(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<std::uint8_t>(bytes[bytes.size() - back]);
    if (U8_IS_TRAIL(byte)) continue;
    if (!U8_IS_LEAD(byte)) return 0;
    const std::size_t needs = 1 + static_cast<std::size_t>(U8_COUNT_TRAIL_BYTES(byte));
    return needs > back ? back : 0;
  }
  // Only trail bytes were seen, or there were no bytes: no sequence is open, so there is nothing
  // to wait for.
  return 0;
}

void UnicodeText::appendUTF8(std::string& out, char32_t c) {
  char bytes[U8_MAX_LENGTH];
  std::size_t length = 0;
  // The macro does not check `c`, so the caller must keep to the range the header gives.
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
  out.append(bytes, length);
}

}  // namespace platform

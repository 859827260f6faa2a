#include "device/serve/ClipSearch.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/foundation/UnicodeText.h"
#include "store/RecordLetters.h"

namespace device {
namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool standsForItself(char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '/'; }

bool isLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

using store::RecordLetters;

}  // namespace

ClipSearch::ClipSearch(std::string_view query)
    : folded_(platform::UnicodeText::uppercased(query)) {
  for (std::size_t at = 0; at < folded_.size();) {
    std::size_t end = at;
    while (end < folded_.size() && standsForItself(folded_[end])) ++end;
    if (end - at > run_.size()) run_ = folded_.substr(at, end - at);
    at = end + 1;
  }
  if (!run_.empty() && (holds("Imagine") || holds("Video") || holds("Fișier"))) run_.clear();
}

store::ClipboardStore::ItemPage ClipSearch::page(store::ClipboardStore& clips,
                                                 std::size_t offset, std::size_t limit) const {
  if (folded_.empty()) return clips.loadPage(offset, limit, nullptr);
  return clips.loadPage(
      offset, limit, [this](const store::ClipItem& item) { return matches(item); },
      [this](std::string_view record, bool writtenForm, bool plain) {
        return sift(record, writtenForm, plain);
      },
      run_);
}

store::ClipboardStore::Sifted ClipSearch::sift(std::string_view record, bool writtenForm,
                                              bool plain) const {
  using Sifted = store::ClipboardStore::Sifted;
  if (run_.empty()) return Sifted::maybe;
  const auto* p = reinterpret_cast<const unsigned char*>(record.data());
  const std::size_t n = record.size();
  // Sure only of the whole query found in the text's own bytes, in a record of the writer's form,
  // where its keys are unique and `,"text":"` can only open the text (a quote inside a string is
  // always escaped), and without \u escapes, whose hex digits are no text.
  const bool canBeSure = writtenForm && plain && run_ == folded_;
  std::size_t textFrom = std::string_view::npos;
  std::size_t textTo = std::string_view::npos;
  bool textFound = false;
  const auto escapedAt = [&](std::size_t at, std::size_t from) {
    std::size_t backslashes = 0;
    while (at > from + backslashes && p[at - backslashes - 1] == '\\') ++backslashes;
    return backslashes % 2 == 1;
  };
  const auto inText = [&](std::size_t at) {
    if (!textFound) {
      textFound = true;
      constexpr std::string_view kTextKey = R"(,"text":")";
      const std::size_t key = record.find(kTextKey);
      if (key != std::string_view::npos) {
        textFrom = key + kTextKey.size();
        for (std::size_t quote = textFrom; quote < n; ++quote) {
          const void* found = std::memchr(p + quote, '"', n - quote);
          if (!found) break;
          quote = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - p);
          if (!escapedAt(quote, textFrom)) {
            textTo = quote;
            break;
          }
        }
      }
    }
    return textTo != std::string_view::npos && at >= textFrom && at + run_.size() <= textTo &&
           !escapedAt(at, textFrom);
  };
  const auto runAt = [&](std::size_t at) {
    if (at + run_.size() > n) return false;
    for (std::size_t k = 0; k < run_.size(); ++k) {
      if (asciiUpper(static_cast<char>(p[at + k])) != run_[k]) return false;
    }
    return true;
  };
  // At the first byte that could start the run, a \u escape, or a character that upper-cases into
  // ASCII, the record may match; other escapes and characters cannot stand in the run. Where the
  // record could be sure, the look goes on for the query in the text itself.
  bool mayMatch = false;
  enum class Look { on, maybe, yes };
  // `at` is where a character starts, or (`second`) its second byte.
  const auto looksAt = [&](std::size_t at, bool second) {
    const unsigned char c = p[at];
    bool could = false;
    if (c >= 0x80) {
      could = !plain && second ? at > 0 && RecordLetters::upperCasesToAscii(p, at - 1, n) : RecordLetters::upperCasesToAscii(p, at, n);
    } else if (c == '\\') {
      could = !plain && at + 1 < n && p[at + 1] == 'u';
    } else if (runAt(at)) {
      if (canBeSure && inText(at)) return Look::yes;
      could = true;
    }
    if (!could) return Look::on;
    mayMatch = true;
    return canBeSure ? Look::on : Look::maybe;
  };
  std::size_t at = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, stopping only where the run's first two characters (either case)
  // begin, at a backslash, or at a byte that can be second in one of the characters that
  // upper-case into ASCII (none of the second bytes most accented letters have).
  const auto a = static_cast<unsigned char>(run_[0]);
  const auto b = static_cast<unsigned char>(run_.size() > 1 ? run_[1] : 0);
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i caseA = _mm_set1_epi8(static_cast<char>(isLetter(a) ? 0x20 : 0));
  const __m128i firstA = _mm_set1_epi8(static_cast<char>(isLetter(a) ? (a | 0x20) : a));
  const __m128i caseB = _mm_set1_epi8(static_cast<char>(isLetter(b) ? 0x20 : 0));
  const __m128i firstB = _mm_set1_epi8(static_cast<char>(isLetter(b) ? (b | 0x20) : b));
  const bool oneCharacter = run_.size() == 1;
  const __m128i secondBytes[] = {_mm_set1_epi8(static_cast<char>(0x9F)),
                                 _mm_set1_epi8(static_cast<char>(0xB1)),
                                 _mm_set1_epi8(static_cast<char>(0x89)),
                                 _mm_set1_epi8(static_cast<char>(0xBF)),
                                 _mm_set1_epi8(static_cast<char>(0xB0)),
                                 _mm_set1_epi8(static_cast<char>(0xBA)),
                                 _mm_set1_epi8(static_cast<char>(0xAC))};
  for (; at + 17 <= n; at += 16) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1));
    const int startA = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v0, caseA), firstA));
    const int startB =
        oneCharacter ? 0xFFFF : _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v1, caseB), firstB));
    auto mask = static_cast<unsigned>(startA & startB);
    if (!plain) {
      __m128i seconds = _mm_cmpeq_epi8(v0, backslash);
      for (const __m128i second : secondBytes) {
        seconds = _mm_or_si128(seconds, _mm_cmpeq_epi8(v0, second));
      }
      mask |= static_cast<unsigned>(_mm_movemask_epi8(seconds));
    }
    while (mask != 0) {
      const Look look = looksAt(at + static_cast<std::size_t>(std::countr_zero(mask)), true);
      if (look == Look::yes) return Sifted::yes;
      if (look == Look::maybe) return Sifted::maybe;
      mask &= mask - 1;
    }
  }
#endif
  // The rest a byte at a time; a character that began in the last block is looked at again from
  // its first byte.
  while (at > 0 && (p[at] & 0xC0) == 0x80) --at;
  for (; at < n; ++at) {
    const Look look = looksAt(at, false);
    if (look == Look::yes) return Sifted::yes;
    if (look == Look::maybe) return Sifted::maybe;
  }
  return mayMatch ? Sifted::maybe : Sifted::no;
}

std::optional<bool> ClipSearch::asciiHoldsFolded(std::string_view text,
                                                 std::string_view foldedQuery) {
  if (!isAscii(text)) return std::nullopt;
  if (foldedQuery.empty()) return true;
  // ASCII's upper case is its own: no other character maps into ASCII or out of it, so an ASCII
  // text is searched where it lies, without a copy.
  if (foldedQuery.size() > text.size()) return false;
  const char first = foldedQuery.front();
  for (std::size_t at = 0; at + foldedQuery.size() <= text.size(); ++at) {
    if (asciiUpper(text[at]) != first) continue;
    std::size_t i = 1;
    while (i < foldedQuery.size() && asciiUpper(text[at + i]) == foldedQuery[i]) ++i;
    if (i == foldedQuery.size()) return true;
  }
  return false;
}

const std::string& ClipSearch::upperCased(std::string_view text) const {
  buffer_.clear();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
    buffer_ = platform::UnicodeText::uppercased(text);
    return buffer_;
  }
  for (std::int32_t at = 0; at < length;) {
    if (bytes[at] < 0x80) {
      buffer_ += asciiUpper(static_cast<char>(bytes[at++]));
      continue;
    }
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) {
      // Not UTF-8 (no decoded clip holds such text): the whole text as the mapping reads it.
      buffer_ = platform::UnicodeText::uppercased(text);
      return buffer_;
    }
    auto found = upper_.find(static_cast<std::uint32_t>(c));
    if (found == upper_.end()) {
      const std::string_view character(text.data() + start, static_cast<std::size_t>(at - start));
      found =
          upper_
              .emplace(static_cast<std::uint32_t>(c), platform::UnicodeText::uppercased(character))
              .first;
    }
    buffer_ += found->second;
  }
  return buffer_;
}

bool ClipSearch::holds(std::string_view text) const {
  if (const auto ascii = asciiHoldsFolded(text, folded_)) return *ascii;
  return upperCased(text).find(folded_) != std::string::npos;
}

bool ClipSearch::matches(const store::ClipItem& item) const {
  if (folded_.empty()) return true;
  // A text or link clip's title is its text, searched once.
  const bool titledByText =
      item.kind == store::ClipKind::text || item.kind == store::ClipKind::link;
  if (!titledByText && holds(item.displayTitle())) return true;
  return item.text && holds(*item.text);
}

}  // namespace device

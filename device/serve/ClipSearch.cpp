#include "device/serve/ClipSearch.h"

#include <unicode/utf8.h>

#include <algorithm>

#include "platform/foundation/UnicodeText.h"

namespace device {
namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

ClipSearch::ClipSearch(std::string_view query)
    : folded_(platform::UnicodeText::uppercased(query)) {}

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

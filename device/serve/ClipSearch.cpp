#include "device/serve/ClipSearch.h"

#include <algorithm>

#include "platform/foundation/UnicodeText.h"

namespace device {
namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

ClipSearch::ClipSearch(std::string_view query) : folded_(platform::UnicodeText::uppercased(query)) {}

bool ClipSearch::holdsFolded(std::string_view text, std::string_view foldedQuery) {
  if (foldedQuery.empty()) return true;
  // ASCII's upper case is its own: no other character maps into ASCII or out of it, so an ASCII
  // text is searched where it lies, without a copy. The others take the full mapping (ß holds SS).
  if (!isAscii(text)) {
    return platform::UnicodeText::uppercased(text).find(foldedQuery) != std::string::npos;
  }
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

bool ClipSearch::matches(const store::ClipItem& item) const {
  if (folded_.empty()) return true;
  // A text or link clip's title is its text, searched once.
  const bool titledByText =
      item.kind == store::ClipKind::text || item.kind == store::ClipKind::link;
  if (!titledByText && holdsFolded(item.displayTitle(), folded_)) return true;
  return item.text && holdsFolded(*item.text, folded_);
}

}  // namespace device

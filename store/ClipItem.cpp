#include "store/ClipItem.h"

#include "platform/foundation/UnicodeText.h"

namespace store {
namespace {

using platform::UnicodeText;

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // A missing string and an empty one differ.
  if (a.has_value() != b.has_value()) return false;
  return !a || UnicodeText::canonicallyEqual(*a, *b);
}

}  // namespace

std::string ClipItem::displayTitle() const {
  switch (kind) {
    case ClipKind::text:
    case ClipKind::link: return text.value_or("");
    case ClipKind::image: return "Imagine";
    case ClipKind::video: return "Video";
    case ClipKind::file: return originalFileName.value_or("Fișier");
  }
  return "";
}

bool ClipItem::looksLikeCode() const {
  if (kind != ClipKind::text || !text) return false;
  // Only the twelve characters "0123456789- " may appear between the white space at either end;
  // each is one byte and one grapheme, so the byte checks below are the Unicode checks. Read from
  // the front, a text that is no code is told at its first character that cannot be in one, or
  // once its code would pass nine characters, however long it is.
  const std::string_view all = *text;
  const std::string_view rest = all.substr(UnicodeText::leadingWhitespaceAndNewlineBytes(all));
  std::size_t digits = 0;
  std::size_t characters = 0;  // up to the last one that is not a space
  std::size_t at = 0;
  for (; at < rest.size(); ++at) {
    const char c = rest[at];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c != '-' && c != ' ') {
      break;
    }
    if (c != ' ') characters = at + 1;
    if (characters > 9) return false;
  }
  // What follows the run must be white space to the end, or it belongs to the trimmed text.
  const std::string_view after = rest.substr(at);
  if (UnicodeText::leadingWhitespaceAndNewlineBytes(after) != after.size()) return false;
  return characters >= 4 && digits >= 4;
}

// Times compare as doubles, so an item whose time is NaN is unequal even to its own copy.
bool operator==(const ClipItem& a, const ClipItem& b) {
  return a.id == b.id && a.kind == b.kind &&
         a.createdAt.sinceReferenceDate == b.createdAt.sinceReferenceDate &&
         sameText(a.sourceApp, b.sourceApp) && sameText(a.text, b.text) &&
         sameText(a.payloadFileName, b.payloadFileName) &&
         sameText(a.thumbnailFileName, b.thumbnailFileName) &&
         sameText(a.originalFileName, b.originalFileName) &&
         sameText(a.typeIdentifier, b.typeIdentifier) && a.byteCount == b.byteCount;
}

}  // namespace store

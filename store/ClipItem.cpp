/*
 * Derives what is shown for a clip from its kind, spots short numeric codes in text clips, and
 * compares clips field by field. Text goes through UnicodeText, so differently composed forms of
 * the same characters count as equal.
 */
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
  // White space around the code does not count towards its length.
  const std::string_view trimmed = UnicodeText::trimWhitespaceAndNewlines(*text);
  // Only the twelve characters "0123456789- " may appear; each is one byte and one grapheme, so
  // the byte checks below are the Unicode checks.
  std::size_t digits = 0;
  for (const char c : trimmed) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c != '-' && c != ' ') {
      return false;
    }
  }
  const std::size_t characters = trimmed.size();
  // "123 456" passes with 7 characters and 6 digits; "12-3" fails with only 3 digits.
  return characters >= 4 && characters <= 9 && digits >= 4;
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

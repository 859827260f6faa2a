#include "store/ClipKind.h"

namespace store {

std::string_view rawValue(ClipKind kind) {
  switch (kind) {
    case ClipKind::text: return "text";
    case ClipKind::link: return "link";
    case ClipKind::image: return "image";
    case ClipKind::video: return "video";
    case ClipKind::file: return "file";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "text";
}

std::string_view symbolName(ClipKind kind) {
  switch (kind) {
    case ClipKind::text: return "doc.text";
    case ClipKind::link: return "link";
    case ClipKind::image: return "photo";
    case ClipKind::video: return "video";
    case ClipKind::file: return "doc";
  }
  return "doc";
}

std::optional<ClipKind> clipKindFromRawValue(std::string_view raw) {
  // A kind absent from kAllClipKinds would never be found here.
  for (const ClipKind kind : kAllClipKinds) {
    if (rawValue(kind) == raw) return kind;
  }
  return std::nullopt;
}

}  // namespace store

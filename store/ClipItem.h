#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/UUID.h"
#include "store/ClipKind.h"

namespace store {

// One item of clipboard history. A plain value: copies share nothing.
struct ClipItem {
  platform::UUID id;
  ClipKind kind = ClipKind::text;
  platform::Date createdAt;
  std::optional<std::string> sourceApp;
  std::optional<std::string> text;
  std::optional<std::string> payloadFileName;
  std::optional<std::string> thumbnailFileName;
  std::optional<std::string> originalFileName;
  std::optional<std::string> typeIdentifier;
  std::int64_t byteCount = 0;

  // The title the strip and the widget show.
  std::string displayTitle() const;
  // Whether a text clip looks like a one-time code (4 to 9 characters of ASCII digits, hyphens and
  // spaces, at least 4 of them digits).
  bool looksLikeCode() const;

  // All ten fields equal; strings compare by canonical equivalence, times as exact doubles.
  friend bool operator==(const ClipItem& a, const ClipItem& b);
};

}  // namespace store

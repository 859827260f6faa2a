#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/UnicodeText.h"

namespace platform {

// A text read in pieces, handed on in pieces of UnicodeText::sanitizeUTF8 of the whole: each piece
// given is whole scalars, and the pieces joined are exactly the sanitized whole text wherever the
// source cut its bytes (a sequence the source's piece ends inside waits for the next piece).
class SanitizedPieces {
 public:
  explicit SanitizedPieces(UnicodeText::Pieces source);

  // The next piece (valid until the next call, never empty before the end); empty at the end,
  // none when the source failed.
  std::optional<std::string_view> next();

 private:
  UnicodeText::Pieces source_;
  std::string cut_;  // the start of a sequence the last piece ended inside
  std::string piece_;
  bool ended_ = false;
};

}  // namespace platform

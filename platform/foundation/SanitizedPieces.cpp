/*
 * Holds back a sequence cut at the end of a source piece, joins it to the front of the next one
 * and sanitizes only the complete part, so a cut does not turn one character into several U+FFFD.
 */
#include "platform/foundation/SanitizedPieces.h"

namespace platform {

SanitizedPieces::SanitizedPieces(UnicodeText::Pieces source) : source_(std::move(source)) {}

std::optional<std::string_view> SanitizedPieces::next() {
  if (ended_) return std::string_view();
  while (true) {
    const auto piece = source_();
    if (!piece) return std::nullopt;
    if (piece->empty()) {
      ended_ = true;
      if (cut_.empty()) return std::string_view();
      // A sequence the text ends inside is ill-formed, and replaced as the whole text's would be.
      piece_ = UnicodeText::sanitizeUTF8(cut_);
      cut_.clear();
      return std::string_view(piece_);
    }
    std::string_view bytes = *piece;
    std::string joined;
    if (!cut_.empty()) {
      joined = std::move(cut_);
      joined.append(bytes);
      bytes = joined;
    }
    const std::size_t unfinished = UnicodeText::incompleteTailBytes(bytes);
    cut_.assign(bytes.substr(bytes.size() - unfinished));
    bytes.remove_suffix(unfinished);
    // A source piece may hold nothing but the start of a sequence, such as E2 alone; returning
    // empty here would read as the end.
    if (bytes.empty()) continue;
    piece_ = UnicodeText::sanitizeUTF8(bytes);
    return std::string_view(piece_);
  }
}

}  // namespace platform

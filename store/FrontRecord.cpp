#include "store/FrontRecord.h"

#include <algorithm>

#include "platform/foundation/SanitizedPieces.h"

namespace store {
namespace {

// Unescaped quotes are the document's own, so this occurs once in a record, where its text is.
constexpr std::string_view kEmptyText = ",\"text\":\"\"";

}  // namespace

FrontRecord::FrontRecord(std::string record) : head_(std::move(record)) {}

std::optional<FrontRecord> FrontRecord::streamed(const ClipItem& clip, TextOpener open) {
  if (!clip.text || clip.byteCount < 0 ||
      static_cast<std::uint64_t>(clip.byteCount) < clip.text->size()) {
    return std::nullopt;
  }
  // Field by field, so that a long text is not copied.
  ClipItem shape;
  shape.id = clip.id;
  shape.kind = clip.kind;
  shape.createdAt = clip.createdAt;
  shape.sourceApp = clip.sourceApp;
  shape.text = std::string();
  shape.payloadFileName = clip.payloadFileName;
  shape.thumbnailFileName = clip.thumbnailFileName;
  shape.originalFileName = clip.originalFileName;
  shape.typeIdentifier = clip.typeIdentifier;
  shape.byteCount = clip.byteCount;
  auto written = encodeClipItem(shape);
  // Only checked here: the text is written from its pieces.
  std::string escaped;
  if (!written || !appendEscapedText(*clip.text, escaped)) return std::nullopt;
  const std::size_t at = written->find(kEmptyText);
  if (at == std::string::npos) return std::nullopt;
  FrontRecord record;
  const std::size_t headBytes = at + kEmptyText.size() - 1;
  record.head_ = written->substr(0, headBytes);
  record.tail_ = written->substr(headBytes);
  record.open_ = std::move(open);
  record.kept_ = *clip.text;
  record.textBytes_ = static_cast<std::uint64_t>(clip.byteCount);
  return record;
}

bool FrontRecord::writeTo(const ByteSink& sink) {
  bytes_ = 0;
  textFailed_ = false;
  letters_ = {};
  const auto put = [&](std::string_view piece) {
    if (!sink(piece)) return false;
    bytes_ += piece.size();
    letters_.take(piece);
    return true;
  };
  if (!open_) return put(head_);
  if (!put(head_)) return false;
  platform::SanitizedPieces text(open_());
  std::uint64_t given = 0;
  std::string escaped;
  while (true) {
    const auto piece = text.next();
    if (!piece) {
      textFailed_ = true;
      return false;
    }
    if (piece->empty()) break;
    // The part the clip holds must be how the text starts, and the text as long as it says.
    if (given < kept_.size()) {
      const std::size_t overlap =
          std::min<std::size_t>(piece->size(), kept_.size() - static_cast<std::size_t>(given));
      if (piece->substr(0, overlap) !=
          kept_.substr(static_cast<std::size_t>(given), overlap)) {
        textFailed_ = true;
        return false;
      }
    }
    given += piece->size();
    escaped.clear();
    if (given > textBytes_ || !appendEscapedText(*piece, escaped)) {
      textFailed_ = true;
      return false;
    }
    if (!put(escaped)) return false;
  }
  if (given != textBytes_) {
    textFailed_ = true;
    return false;
  }
  return put(tail_);
}

}  // namespace store

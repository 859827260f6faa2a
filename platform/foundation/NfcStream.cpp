#include "platform/foundation/NfcStream.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "platform/foundation/UnicodeText.h"

namespace platform {
namespace {

const icu::Normalizer2* nfcNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  return U_SUCCESS(status) ? normalizer : nullptr;
}

void appendNfc(std::string_view text, std::string& out) {
  if (text.empty()) return;
  const auto* normalizer = nfcNormalizer();
  if (!normalizer) {
    out.append(text);
    return;
  }
  icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  normalizer->normalizeUTF8(0,
                            icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                            sink, nullptr, status);
}

}  // namespace

void NfcStream::push(std::string_view piece, std::string& out) {
  // ASCII is its own NFC and starts afresh at every character, so only its last character is held
  // (a mark in the next piece may compose with it), and what was held before it is settled.
  if (cut_.empty() && UnicodeText::asciiPrefixBytes(piece) == piece.size()) {
    if (piece.empty()) return;
    appendNfc(unsettled_, out);
    out.append(piece.substr(0, piece.size() - 1));
    unsettled_.assign(piece.substr(piece.size() - 1));
    return;
  }
  std::string joined;
  if (!cut_.empty()) {
    joined = std::move(cut_) + std::string(piece);
    cut_.clear();
    piece = joined;
  }
  const std::size_t cut = UnicodeText::incompleteTailBytes(piece);
  const std::size_t before = unsettled_.size();
  const std::string_view whole = piece.substr(0, piece.size() - cut);
  if (UnicodeText::isValidUTF8(whole)) {
    unsettled_.append(whole);
  } else {
    unsettled_.append(UnicodeText::sanitizeUTF8(whole));
  }
  cut_.assign(piece.substr(piece.size() - cut));
  // What was held had no boundary after its first character, so only the new part is searched.
  settle(before, out);
}

void NfcStream::finish(std::string& out) {
  unsettled_.append(UnicodeText::sanitizeUTF8(cut_));
  cut_.clear();
  appendNfc(unsettled_, out);
  unsettled_.clear();
}

void NfcStream::settle(std::size_t searchFrom, std::string& out) {
  const auto* normalizer = nfcNormalizer();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(unsettled_.data());
  auto at = static_cast<std::int32_t>(unsettled_.size());
  const auto from = static_cast<std::int32_t>(searchFrom);
  std::int32_t boundary = 0;
  const auto length = static_cast<std::int32_t>(unsettled_.size());
  while (at > 0) {
    // Back to the start of the last character (the text is valid UTF-8), and read it.
    do {
      --at;
    } while (at > 0 && (bytes[at] & 0xC0) == 0x80);
    if (at < from) break;
    std::int32_t next = at;
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, next, length, c);
    if (at > 0 && (!normalizer || normalizer->hasBoundaryBefore(c))) {
      boundary = at;
      break;
    }
  }
  if (boundary == 0) return;
  appendNfc(std::string_view(unsettled_).substr(0, static_cast<std::size_t>(boundary)), out);
  unsettled_.erase(0, static_cast<std::size_t>(boundary));
}

}  // namespace platform

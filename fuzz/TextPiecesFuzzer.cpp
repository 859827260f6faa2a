// The repeat test of a long text reads both texts a piece at a time: NFC made piece by piece and
// compared as it comes, and the record's JSON string decoded piece by piece. Each must answer what
// the whole-text reading answers, wherever the pieces are cut.
//
// Input: a mode byte, two piece-size bytes, then the text. Mode even: the text is cut in two at
// its third byte's place, and the halves compared; each is also compared with its own NFC and NFD,
// which must be equal; the first half is also replaced and escaped a piece at a time, and cut into
// typed pieces as it arrives, each as the whole text would be. Mode odd: the text is a JSON
// string's bytes after its opening quote.
#include <simdjson.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/FuzzCheck.h"
#include "platform/foundation/CharacterPieces.h"
#include "platform/foundation/NfcStream.h"
#include "platform/foundation/SanitizedPieces.h"
#include "platform/foundation/UnicodeText.h"
#include "store/ClipItemCoding.h"
#include "store/JsonStringPieces.h"

namespace {

using platform::UnicodeText;

std::size_t pieceSize(std::uint8_t byte) {
  return byte == 255 ? 4096 : 1 + byte % 16;
}

UnicodeText::Pieces piecesOf(const std::string& text, std::size_t size) {
  return [&text, size, at = std::size_t{0}]() mutable -> std::optional<std::string_view> {
    const std::string_view piece = std::string_view(text).substr(at, size);
    at += piece.size();
    return piece;
  };
}

std::string nfd(const std::string& valid) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
  FUZZ_CHECK(U_SUCCESS(status));
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  normalizer->normalizeUTF8(0,
                            icu::StringPiece(valid.data(), static_cast<std::int32_t>(valid.size())),
                            sink, nullptr, status);
  FUZZ_CHECK(U_SUCCESS(status));
  return out;
}

void comparePieces(std::string_view data, std::size_t left, std::size_t right) {
  const std::size_t cut = data.empty() ? 0 : static_cast<std::uint8_t>(data[0]) % (data.size());
  const std::string a(data.substr(0, cut));
  const std::string b(data.substr(cut));
  const std::string validA = UnicodeText::sanitizeUTF8(a);
  const std::string validB = UnicodeText::sanitizeUTF8(b);

  platform::NfcStream stream;
  std::string out;
  for (std::size_t at = 0; at < a.size(); at += left) {
    stream.push(std::string_view(a).substr(at, left), out);
  }
  stream.finish(out);
  FUZZ_CHECK(out == UnicodeText::nfc(validA));

  FUZZ_CHECK(UnicodeText::canonicallyEqualPieces(piecesOf(a, left), piecesOf(b, right)) ==
             UnicodeText::canonicallyEqual(validA, validB));
  const std::string composed = UnicodeText::nfc(validA);
  const std::string decomposed = nfd(validA);
  FUZZ_CHECK(UnicodeText::canonicallyEqualPieces(piecesOf(a, left), piecesOf(composed, right)) ==
             true);
  FUZZ_CHECK(UnicodeText::canonicallyEqualPieces(piecesOf(decomposed, right), piecesOf(a, left)) ==
             true);

  // Replaced and escaped a piece at a time: the writer's string of the whole.
  platform::SanitizedPieces sanitized(piecesOf(a, left));
  std::string escaped;
  while (true) {
    const auto piece = sanitized.next();
    FUZZ_CHECK(piece.has_value());
    if (piece->empty()) break;
    FUZZ_CHECK(store::appendEscapedText(*piece, escaped));
  }
  std::string escapedWhole;
  FUZZ_CHECK(store::appendEscapedText(validA, escapedWhole));
  FUZZ_CHECK(escaped == escapedWhole);

  // Cut for typing as it arrives: the whole text's cuts.
  const std::size_t most = 1 + right * 3;
  std::string typed;
  std::vector<std::size_t> ends;
  platform::CharacterPieces typing(most, [&](std::string_view piece) {
    typed.append(piece);
    ends.push_back(typed.size());
  });
  for (std::size_t at = 0; at < validA.size(); at += left) {
    typing.push(std::string_view(validA).substr(at, left));
  }
  typing.finish();
  FUZZ_CHECK(typed == validA);
  FUZZ_CHECK(ends == UnicodeText::pieceEnds(validA, most));
}

// The whole string's value as the index's parser reads it, or none.
std::optional<std::string> parsedWhole(std::string_view escaped) {
  static simdjson::dom::parser parser;
  const simdjson::padded_string document("\"" + std::string(escaped));
  std::string_view value;
  if (parser.parse(document).get_string().get(value) != simdjson::SUCCESS) return std::nullopt;
  return std::string(value);
}

void decodePieces(std::string_view data, std::size_t size) {
  store::JsonStringPieces string;
  std::string value;
  std::size_t used = 0;
  for (std::size_t at = 0; at < data.size(); at += size) {
    const std::string_view piece = data.substr(at, size);
    const std::size_t n = string.push(piece, value);
    used += n;
    if (n < piece.size()) break;
  }
  using State = store::JsonStringPieces::State;
  if (string.state() == State::ended) {
    // What it took for a whole string is one, of that value.
    const auto whole = parsedWhole(data.substr(0, used));
    FUZZ_CHECK(whole && *whole == value);
  }
  // A whole string the parser takes (white space may follow it), of valid UTF-8, is taken in
  // pieces too.
  const auto whole = parsedWhole(data);
  if (whole && UnicodeText::isValidUTF8(*whole)) {
    FUZZ_CHECK(string.state() == State::ended && value == *whole);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 3, size - 3);
  if (text.size() > 1 << 16) return 0;
  if (data[0] % 2 == 0) {
    comparePieces(text, pieceSize(data[1]), pieceSize(data[2]));
  } else {
    decodePieces(text, pieceSize(data[1]));
  }
  return 0;
}

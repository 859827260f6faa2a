#include "platform/foundation/SanitizedPieces.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// The pieces joined are sanitizeUTF8 of the whole, wherever the source cuts the bytes: inside a
// character, inside an ill-formed sequence, or at a sequence the text ends inside.
TEST(SanitizedPiecesTest, ThePiecesJoinedAreTheWholeTextSanitizedWhereverItIsCut) {
  const std::string texts[] = {
      "",
      "plain",
      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",         // two, three and four bytes
      "a\xFF" "b\xC3(\xE2\x82" "c\xF0\x9F\x98",       // ill-formed and cut-short sequences
      "\xED\xA0\x80\xF4\x90\x80\x80\xC0\xAF",         // a surrogate, past U+10FFFF, overlong
      "end cut short \xF0\x9F\x98",                   // a text that ends inside a character
      "\xE2",
  };
  for (const std::string& text : texts) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
      std::size_t at = 0;
      SanitizedPieces pieces([&]() -> std::optional<std::string_view> {
        const std::string_view piece = std::string_view(text).substr(at, size);
        at += piece.size();
        return piece;
      });
      std::string joined;
      while (true) {
        const auto piece = pieces.next();
        ASSERT_TRUE(piece);
        if (piece->empty()) break;
        EXPECT_EQ(UnicodeText::incompleteTailBytes(*piece), 0u) << "whole scalars";
        joined.append(*piece);
      }
      EXPECT_EQ(joined, UnicodeText::sanitizeUTF8(text)) << "pieces of " << size;
      EXPECT_EQ(pieces.next(), std::string_view()) << "the end stays the end";
    }
  }
  // A source that fails is no text.
  SanitizedPieces failing([]() -> std::optional<std::string_view> { return std::nullopt; });
  EXPECT_EQ(failing.next(), std::nullopt);
}

}  // namespace
}  // namespace platform

#include "platform/foundation/CharacterPieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/UnicodeText.h"

namespace platform {
namespace {

// However the text arrives, the pieces handed on are those the whole text is cut into, so a
// combining mark or a joined emoji that arrives in the next piece stays with its character.
TEST(CharacterPiecesTest, ThePiecesAreTheWholeTextsWhereverItArrivesCut) {
  constexpr std::size_t kMost = 64;
  std::string mixed;
  while (mixed.size() < 5000) mixed += "Bun\xC4\x83 e\xCC\x81\xCC\xA6 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 ";
  const std::string texts[] = {
      "",
      "short",
      std::string(kMost, 'a'),      // the last that is one piece
      std::string(kMost + 1, 'a'),  // the first that is two
      mixed,
      // One character longer than a piece: a piece of its own.
      "a" + [] {
        std::string marks = "e";
        for (int n = 0; n < 200; ++n) marks += "\xCC\x81";
        return marks;
      }() + "b",
  };
  for (const std::string& text : texts) {
    for (const std::size_t arrival : {std::size_t{1}, std::size_t{3}, std::size_t{1000},
                                      std::size_t{1} << 16}) {
      std::vector<std::size_t> ends;
      std::string joined;
      CharacterPieces pieces(kMost, [&](std::string_view piece) {
        joined.append(piece);
        ends.push_back(joined.size());
      });
      for (std::size_t at = 0; at < text.size(); at += arrival) {
        pieces.push(std::string_view(text).substr(at, arrival));
      }
      pieces.finish();
      EXPECT_EQ(joined, text) << "arriving " << arrival;
      EXPECT_EQ(ends, UnicodeText::pieceEnds(text, kMost)) << "arriving " << arrival;
    }
  }
}

}  // namespace
}  // namespace platform

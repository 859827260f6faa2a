#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Cuts a well-formed text that arrives in pieces of any size into pieces of at most `mostBytes`
// bytes ending on user-perceived character boundaries, handed to `out` in order: the same pieces
// UnicodeText::pieceEnds makes of the whole text, while holding about one piece of it (a character
// longer than that is held until it ends).
class CharacterPieces {
 public:
  using Out = std::function<void(std::string_view piece)>;
  CharacterPieces(std::size_t mostBytes, Out out);

  void push(std::string_view text);
  // Hands on what is left; the text has ended.
  void finish();

 private:
  std::size_t mostBytes_;
  Out out_;
  std::string held_;
};

}  // namespace platform

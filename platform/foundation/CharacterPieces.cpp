#include "platform/foundation/CharacterPieces.h"

#include "platform/foundation/UnicodeText.h"

namespace platform {
namespace {

// How far from the end of what has arrived a boundary is taken as the whole text's: whether a
// boundary falls before a character depends on what follows it only within a few characters.
constexpr std::size_t kSettledBytes = 1024;

}  // namespace

CharacterPieces::CharacterPieces(std::size_t mostBytes, Out out)
    : mostBytes_(mostBytes), out_(std::move(out)) {}

void CharacterPieces::push(std::string_view text) {
  held_.append(text);
  if (held_.size() < mostBytes_ + kSettledBytes) return;
  std::size_t start = 0;
  for (const std::size_t end : UnicodeText::pieceEnds(held_, mostBytes_)) {
    if (end + kSettledBytes > held_.size()) break;
    out_(std::string_view(held_).substr(start, end - start));
    start = end;
  }
  held_.erase(0, start);
}

void CharacterPieces::finish() {
  std::size_t start = 0;
  for (const std::size_t end : UnicodeText::pieceEnds(held_, mostBytes_)) {
    out_(std::string_view(held_).substr(start, end - start));
    start = end;
  }
  held_.clear();
}

}  // namespace platform

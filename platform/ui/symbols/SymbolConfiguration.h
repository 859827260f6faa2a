#pragma once

#include "platform/ui/look/FontWeight.h"

namespace platform {

// How a symbol is drawn: its size (the height of its glyph box, in points) and the weight of its
// strokes, chosen to sit beside text of that size and weight.
struct SymbolConfiguration {
  double pointSize = 17;
  FontWeight weight = FontWeight::regular;

  friend bool operator==(const SymbolConfiguration&, const SymbolConfiguration&) = default;
};

}  // namespace platform

#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/ui/images/Image.h"
#include "platform/ui/look/Appearance.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/symbols/SymbolConfiguration.h"

namespace platform {

struct SymbolDrawing;

// A named system symbol: a small vector drawing that scales with its point size and whose
// strokes follow a font weight, so it can stand beside text. Cheap to copy.
class Symbol {
 public:
  // None for a name the system does not know.
  static std::optional<Symbol> named(std::string_view name);
  // Every name `named` accepts, in a fixed order.
  static std::span<const std::string_view> knownNames();

  std::string_view name() const;

  // The size the symbol takes beside text at `configuration`: pointSize high, and as wide as its
  // artwork is at that height.
  Size size(const SymbolConfiguration& configuration) const;

  // The symbol drawn in `tint` (resolved for `appearance`) on a transparent background. The image
  // is pointSize points high and, for most symbols, as wide; a few wider symbols are wider. Its
  // pixel size is round(points x scale). None when the point size or scale is not a positive
  // finite number, or the image would exceed Image::kMaxPixelCount.
  std::optional<Image> image(const SymbolConfiguration& configuration, const Color& tint,
                             Appearance appearance, double scale) const;

 private:
  explicit Symbol(const SymbolDrawing& drawing) : drawing_(&drawing) {}

  const SymbolDrawing* drawing_;
};

}  // namespace platform

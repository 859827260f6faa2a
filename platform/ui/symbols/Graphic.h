#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/images/Image.h"
#include "platform/ui/symbols/SymbolConfiguration.h"

namespace platform {

// A picture as views hold it: either a named system symbol at a configuration, drawn only when
// the view is drawn (so it follows the view's tint and scale), or a bitmap. A template graphic is
// drawn in its view's tint colour, using only its shape; an original one in its own colours.
// Symbols are templates, bitmaps are originals, unless told otherwise.
class Graphic {
 public:
  enum class RenderingMode { automatic, alwaysOriginal, alwaysTemplate };

  // None for a name the system has no symbol for.
  static std::optional<Graphic> systemNamed(std::string_view name,
                                            SymbolConfiguration configuration = {});
  static Graphic fromImage(Image image);

  Graphic withRenderingMode(RenderingMode mode) const;

  bool isSymbol() const { return !symbolName_.empty(); }
  // Empty for a bitmap.
  const std::string& symbolName() const { return symbolName_; }
  const SymbolConfiguration& configuration() const { return configuration_; }
  // None for a symbol.
  const std::optional<Image>& image() const { return image_; }
  RenderingMode renderingMode() const { return renderingMode_; }
  bool isTemplate() const;

  // The size it takes in a view, in points: a symbol's drawn size at its configuration, a bitmap's
  // pixel size over its scale.
  Size size() const;

 private:
  Graphic() = default;

  std::string symbolName_;
  SymbolConfiguration configuration_;
  std::optional<Image> image_;
  RenderingMode renderingMode_ = RenderingMode::automatic;
};

}  // namespace platform

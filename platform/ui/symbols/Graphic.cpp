/*
 * Builds a graphic around either a symbol name or a bitmap, then answers tint and size questions
 * by which of the two it holds.
 */
#include "platform/ui/symbols/Graphic.h"

#include "platform/ui/symbols/Symbol.h"

namespace platform {

std::optional<Graphic> Graphic::systemNamed(std::string_view name,
                                            SymbolConfiguration configuration) {
  // The found symbol is dropped: only its name is kept, and size() looks it up again.
  if (!Symbol::named(name)) return std::nullopt;
  Graphic graphic;
  graphic.symbolName_ = std::string(name);
  graphic.configuration_ = configuration;
  return graphic;
}

Graphic Graphic::fromImage(Image image) {
  Graphic graphic;
  graphic.image_ = std::move(image);
  return graphic;
}

Graphic Graphic::withRenderingMode(RenderingMode mode) const {
  Graphic copy = *this;
  copy.renderingMode_ = mode;
  return copy;
}

bool Graphic::isTemplate() const {
  switch (renderingMode_) {
    case RenderingMode::alwaysTemplate:
      return true;
    case RenderingMode::alwaysOriginal:
      return false;
    case RenderingMode::automatic:
      break;
  }
  return isSymbol();
}

Size Graphic::size() const {
  if (isSymbol()) {
    // At point size 20, artwork 1.5 em wide gives 30 x 20 points; the stroke weight plays no part.
    if (const auto symbol = Symbol::named(symbolName_)) return symbol->size(configuration_);
    return Size{};
  }
  return image_ ? image_->size() : Size{};
}

}  // namespace platform

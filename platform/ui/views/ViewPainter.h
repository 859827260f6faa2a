#pragma once

#include <functional>
#include <string_view>

#include "platform/ui/geometry/Rect.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Font.h"
#include "platform/ui/look/LineBreakMode.h"
#include "platform/ui/look/TextAlignment.h"
#include "platform/ui/symbols/Graphic.h"

namespace platform {

// What draws a view's own content (View::drawContent): the view asks, in its bounds coordinates,
// and the painter (ViewRenderer) draws for the image's scale and appearance. Views need no drawing
// library, and a new kind of view draws itself in its own class.
class ViewPainter {
 public:
  struct TextStyle {
    Font font;
    // 0: as many as the text needs.
    int maxLines = 1;
    LineBreakMode lineBreakMode = LineBreakMode::truncatingTail;
    TextAlignment alignment = TextAlignment::natural;
  };
  using Content = std::function<void(ViewPainter&)>;

  virtual ~ViewPainter() = default;

  // `text` in `style`, the block of lines centred vertically in `box`; lines that `box` cannot
  // hold are dropped, and the last one shown ends in "…" unless the style clips.
  virtual void drawText(std::string_view text, const TextStyle& style, const Color& color,
                        const Rect& box) = 0;
  // Scaled into `rect`. A template graphic takes only its shape and is drawn in `tint`.
  virtual void drawGraphic(const Graphic& graphic, const Color& tint, const Rect& rect) = 0;
  // What `content` draws, as one layer faded to `opacity`.
  virtual void drawFaded(double opacity, const Content& content) = 0;
};

}  // namespace platform

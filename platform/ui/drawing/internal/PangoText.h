#pragma once

#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/geometry/Size.h"
#include "platform/ui/look/Font.h"

namespace platform {

// Internal to platform/ui. Text laid out the one way both measuring (TextMeasurer) and drawing
// (ViewRenderer) use: the system font families at an absolute size where one Pango device unit is
// one point, unhinted metrics and unrounded glyph positions. Because nothing depends on the pixel
// grid, a text drawn at any scale has exactly the size it was measured at.
//
// Each instance has its own font map and context and is not thread-safe; owners serialise use.
class PangoText {
 public:
  struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
  };
  using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;

  // How the last line shown ends when the text needs more lines than it may have.
  enum class Cut { ellipsis, clip };

  struct Limits {
    // Lines wrap by words (a word wider than this breaks between characters). Zero, negative or
    // not finite: no width limit, so lines end only at line breaks in the text.
    double maxWidth = 0;
    // Zero or negative: as many lines as the text needs.
    int maxLines = 0;
    // Lines whose bottom falls further below this than a rounding slip are not shown, though the
    // first line always is. Zero, negative or not finite: no height limit.
    double maxHeight = 0;
    // ellipsis: the last line shown is what is left of its paragraph plus "…", shortened to the
    // width limit by Pango's own ellipsizing. clip: what is left of its paragraph, unwrapped, for
    // the drawer to cut at the edge.
    Cut cut = Cut::ellipsis;
  };

  struct Line {
    // Belongs to one of the block's layouts.
    PangoLayoutLine* line = nullptr;
    // Points from the top of the block to the line's baseline.
    double baseline = 0;
    // The line's logical extent, in points from its origin.
    double left = 0;
    double width = 0;
    bool rightToLeft = false;
  };

  // A text laid out in lines. The lines point into the layouts kept here, so a block is moved,
  // never copied.
  struct Block {
    std::vector<Line> lines;
    // The widest line shown by the bottom of the last line shown; empty text is 0 x 0.
    Size size;
    LayoutPtr layout;
    LayoutPtr cutLine;
  };

  PangoText();
  ~PangoText();
  PangoText(const PangoText&) = delete;
  PangoText& operator=(const PangoText&) = delete;

  // Invalid UTF-8 is laid out with U+FFFD in place of each bad sequence. Throws std::length_error
  // for a text longer than Pango can index.
  Block layOut(std::string_view text, const Font& font, const Limits& limits) const;

  // The family of the installed face that draws `font`, as fontconfig chose it.
  std::string resolvedFamily(const Font& font) const;

 private:
  LayoutPtr layout(std::string_view text, const Font& font, double maxWidth) const;
  LayoutPtr cutLine(std::string_view text, std::size_t start, const Font& font,
                    const Limits& limits) const;

  PangoFontMap* fontMap_;
  PangoContext* context_;
};

}  // namespace platform

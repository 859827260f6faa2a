#pragma once

#include <string>

#include "platform/ui/look/Color.h"
#include "platform/ui/look/Font.h"
#include "platform/ui/look/LineBreakMode.h"
#include "platform/ui/look/TextAlignment.h"
#include "platform/ui/views/View.h"
#include "platform/ui/views/ViewPainter.h"

namespace platform {

// Read-only text. Its natural size is its text measured in its font (see TextMeasurer): one line
// unless `numberOfLines` allows more, where lines wrap at the width the label is given.
class Label : public View {
 public:
  Label();

  std::string_view kind() const override { return "label"; }
  void writeFields(ViewTreeWriter& fields) const override;

  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  const Font& font() const { return font_; }
  void setFont(const Font& font) { font_ = font; }
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& color) { textColor_ = color; }
  // 0: as many lines as the text needs.
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int lines) { numberOfLines_ = lines; }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode mode) { lineBreakMode_ = mode; }
  // Font, line count, line-break mode and alignment, as drawn.
  ViewPainter::TextStyle textStyle() const;

  // The text, centred vertically in the bounds.
  void drawContent(ViewPainter& painter) const override;

  // The text on as many lines as it needs (up to numberOfLines) without a width limit; empty text
  // is 0 x 0.
  Size intrinsicContentSize() const override;
  // Wrapped at `available.width`, up to numberOfLines lines.
  Size sizeThatFits(Size available) const override;

 private:
  std::string text_;
  Font font_;
  Color textColor_;
  int numberOfLines_ = 1;
  TextAlignment alignment_ = TextAlignment::natural;
  LineBreakMode lineBreakMode_ = LineBreakMode::truncatingTail;
};

}  // namespace platform

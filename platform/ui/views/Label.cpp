/*
 * Measures, draws and describes one text from the label's own font, line and alignment settings.
 * Both size methods end in sizeThatFits, and drawing passes the same font and line settings on, so
 * measured and drawn text follow the same rules.
 */
#include "platform/ui/views/Label.h"

#include "platform/ui/drawing/TextMeasurer.h"
#include "platform/ui/views/ViewTreeWriter.h"

namespace platform {
namespace {

std::string_view alignmentName(TextAlignment alignment) {
  switch (alignment) {
    case TextAlignment::natural:
      return "natural";
    case TextAlignment::left:
      return "left";
    case TextAlignment::center:
      return "center";
    case TextAlignment::right:
      return "right";
  }
  return "natural";
}

}  // namespace

Label::Label()
    : font_(Font::systemFont(17)), textColor_(Color::label()) {
  // Labels let touches through to what is under them.
  setUserInteractionEnabled(false);
  // Just above a plain view's 250, so a spacer or a stack beside a label takes the spare room.
  setContentHuggingPriority(251, LayoutAxis::horizontal);
  setContentHuggingPriority(251, LayoutAxis::vertical);
}

ViewPainter::TextStyle Label::textStyle() const {
  return ViewPainter::TextStyle{font_, numberOfLines_, lineBreakMode_, alignment_};
}

void Label::drawContent(ViewPainter& painter) const {
  painter.drawText(text_, textStyle(), textColor_, bounds());
}

void Label::writeFields(ViewTreeWriter& fields) const {
  View::writeFields(fields);
  fields.setString("text", text_);
  fields.setColor("textColor", textColor_);
  fields.setFont("font", font_);
  fields.setInteger("lines", numberOfLines_);
  fields.setString("alignment", alignmentName(alignment_));
}

Size Label::intrinsicContentSize() const {
  // A width of 0 stands for no limit here, so a label of several lines breaks only where the text
  // itself does.
  return sizeThatFits(Size{0, 0});
}

Size Label::sizeThatFits(Size available) const {
  // Returns before measuring, so an empty label takes no line height either.
  if (text_.empty()) return Size{0, 0};
  TextMeasurer::Limits limits;
  // A one-line label ignores the offered width and may ask for more than it: offered 100, a text
  // 140 wide still reports 140.
  limits.maxWidth = numberOfLines_ == 1 ? 0 : available.width;
  limits.maxLines = numberOfLines_;
  return TextMeasurer::shared().measure(text_, font_, limits);
}

}  // namespace platform

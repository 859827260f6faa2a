/*
 * Sizes a label by passing its text, font and line limits to the shared text measurer.
 */
#include "platform/ui/Label.h"

#include "platform/ui/TextMeasurer.h"

namespace platform {

Label::Label()
    : font_(Font::systemFont(17)), textColor_(Color::label()) {
  // Labels let touches through to what is under them.
  setUserInteractionEnabled(false);
}

Size Label::intrinsicContentSize() const {
  return sizeThatFits(Size{0, 0});
}

Size Label::sizeThatFits(Size available) const {
  if (text_.empty()) return Size{0, 0};
  TextMeasurer::Limits limits;
  // A one-line label reports its full natural width whatever is offered; 0 means no width limit.
  limits.maxWidth = numberOfLines_ == 1 ? 0 : available.width;
  limits.maxLines = numberOfLines_;
  return TextMeasurer::shared().measure(text_, font_, limits);
}

}  // namespace platform

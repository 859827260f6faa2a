#include "platform/ui/views/Label.h"

#include "platform/ui/drawing/TextMeasurer.h"

namespace platform {

Label::Label()
    : font_(Font::systemFont(17)), textColor_(Color::label()) {
  // Labels let touches through to what is under them.
  setUserInteractionEnabled(false);
  // Just above a plain view's 250, so a spacer or a stack beside a label takes the spare room.
  setContentHuggingPriority(251, LayoutAxis::horizontal);
  setContentHuggingPriority(251, LayoutAxis::vertical);
}

Size Label::intrinsicContentSize() const {
  return sizeThatFits(Size{0, 0});
}

Size Label::sizeThatFits(Size available) const {
  if (text_.empty()) return Size{0, 0};
  TextMeasurer::Limits limits;
  limits.maxWidth = numberOfLines_ == 1 ? 0 : available.width;
  limits.maxLines = numberOfLines_;
  return TextMeasurer::shared().measure(text_, font_, limits);
}

}  // namespace platform

/*
 * Sizes, lays out and draws an optional image followed by an optional title. sizeThatFits adds up
 * image, title and insets to say how much room is wanted, while contentLayout splits the room
 * actually given, and drawContent paints into the rectangles it returns. The label measures the
 * title and holds its style, but the button draws the text itself in its own title colour.
 */
#include "platform/ui/views/Button.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/views/ViewTreeWriter.h"

namespace platform {

Button::Button() : titleLabel_(std::make_shared<Label>()) {
  // Just above a plain view's 250, so a spacer or a stack beside a button takes the spare room.
  setContentHuggingPriority(251, LayoutAxis::horizontal);
  setContentHuggingPriority(251, LayoutAxis::vertical);
}

void Button::setTitle(std::optional<std::string> title) {
  title_ = std::move(title);
  // The label gets an empty text when there is no title; title_ keeps the difference between none
  // and empty.
  titleLabel_->setText(title_.value_or(""));
}

void Button::drawContent(ViewPainter& painter) const {
  const ContentLayout layout = contentLayout();
  // Kept as one lambda so that the highlighted and plain paths draw the same content.
  const auto draw = [&](ViewPainter& content) {
    if (image_) content.drawGraphic(*image_, tintColor(), layout.imageRect);
    if (title_) {
      content.drawText(titleLabel_->text(), titleLabel_->textStyle(), currentTitleColor(),
                       layout.titleRect);
    }
  };
  if (isHighlighted()) {
    painter.drawFaded(kHighlightedContentAlpha, draw);
  } else {
    draw(painter);
  }
}

void Button::writeFields(ViewTreeWriter& fields) const {
  Control::writeFields(fields);
  if (title_) fields.setString("title", *title_);
  fields.setColor("titleColor", currentTitleColor());
  fields.setFont("font", titleLabel_->font());
  if (!image_) return;
  fields.setGraphic(*image_);
}

Size Button::intrinsicContentSize() const {
  return sizeThatFits(Size{0, 0});
}

Size Button::sizeThatFits(Size available) const {
  const Size imageSize = image_ ? image_->size() : Size{};
  double titleWidthLimit = 0;
  // With 100 available, insets of 10 a side and an image 20 wide, the title is measured against
  // 60. The available height is not used.
  if (available.width > 0) {
    titleWidthLimit = std::max(
        0.0, available.width - contentInsets_.left - contentInsets_.right - imageSize.width);
  }
  const Size titleSize = title_ ? titleLabel_->sizeThatFits(Size{titleWidthLimit, 0}) : Size{};
  return Size{
      contentInsets_.left + imageSize.width + titleSize.width + contentInsets_.right,
      contentInsets_.top + std::max(imageSize.height, titleSize.height) + contentInsets_.bottom};
}

// The image takes its width first and the title gets the rest, then the pair is centred. In a
// content width of 100, an image of 20 and a title of 40 leave 40 over, so the image starts at 20
// and the title at 40.
Button::ContentLayout Button::contentLayout() const {
  const Rect b = bounds();
  const Rect content(b.origin.x + contentInsets_.left, b.origin.y + contentInsets_.top,
                     std::max(0.0, b.size.width - contentInsets_.left - contentInsets_.right),
                     std::max(0.0, b.size.height - contentInsets_.top - contentInsets_.bottom));
  Size imageSize = image_ ? image_->size() : Size{};
  // Only the width is capped. An image taller than the content keeps its height and sticks out
  // evenly above and below.
  imageSize.width = std::min(imageSize.width, content.size.width);
  Size titleSize;
  if (title_ && !title_->empty()) {
    const double room = content.size.width - imageSize.width;
    titleSize = titleLabel_->sizeThatFits(Size{room, content.size.height});
    titleSize.width = std::min(titleSize.width, std::max(0.0, room));
    titleSize.height = std::min(titleSize.height, content.size.height);
  }
  const double total = imageSize.width + titleSize.width;
  const double x = content.origin.x + std::max(0.0, (content.size.width - total) / 2);
  const auto centredY = [&](double height) {
    return content.origin.y + (content.size.height - height) / 2;
  };
  ContentLayout layout;
  if (image_)
    layout.imageRect = Rect(x, centredY(imageSize.height), imageSize.width, imageSize.height);
  if (titleSize.width > 0) {
    layout.titleRect =
        Rect(x + imageSize.width, centredY(titleSize.height), titleSize.width, titleSize.height);
  }
  return layout;
}

}  // namespace platform

#include "platform/ui/views/ImageView.h"

#include "platform/ui/views/ViewPainter.h"
#include "platform/ui/views/ViewTreeWriter.h"

namespace platform {

ImageView::ImageView() : ImageView(std::nullopt) {}

ImageView::ImageView(std::optional<Graphic> image) : image_(std::move(image)) {
  // An image shows, it does not take touches: they go to what is under it.
  setUserInteractionEnabled(false);
  // Just above a plain view's 250, so a spacer or a stack beside an image takes the spare room.
  setContentHuggingPriority(251, LayoutAxis::horizontal);
  setContentHuggingPriority(251, LayoutAxis::vertical);
}

void ImageView::writeFields(ViewTreeWriter& fields) const {
  View::writeFields(fields);
  if (!image_) return;
  fields.setGraphic(*image_);
}

Size ImageView::intrinsicContentSize() const {
  return image_ ? image_->size() : Size{0, 0};
}

Size ImageView::sizeThatFits(Size) const {
  return intrinsicContentSize();
}

void ImageView::drawContent(ViewPainter& painter) const {
  if (image_) painter.drawGraphic(*image_, tintColor(), bounds());
}

}  // namespace platform

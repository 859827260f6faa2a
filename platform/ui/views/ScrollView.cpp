/*
 * Keeps a scroll position as the bounds origin and clamps it to the content whenever it is set or
 * a layout pass ends.
 */
#include "platform/ui/views/ScrollView.h"

#include <algorithm>

#include "platform/ui/views/ViewTreeWriter.h"

namespace platform {

ScrollView::ScrollView() {
  setClipsToBounds(true);
}

void ScrollView::writeFields(ViewTreeWriter& fields) const {
  View::writeFields(fields);
  fields.setSize("contentSize", contentSize_);
  fields.setPoint("contentOffset", contentOffset());
}

void ScrollView::contentLaidOut(std::optional<Size> spanned) {
  // With no span, the size set earlier stays.
  if (spanned) contentSize_ = *spanned;
  // A new frame or content size may leave the old offset past the end.
  setContentOffset(contentOffset());
}

void ScrollView::setContentOffset(Point offset) {
  const Size size = frame().size;
  // Content 500 wide in a frame of 320 scrolls 0 to 180; narrower content gives 0, keeping the
  // clamp's range valid.
  const double maxX = std::max(0.0, contentSize_.width - size.width);
  const double maxY = std::max(0.0, contentSize_.height - size.height);
  setBoundsOrigin(Point{std::clamp(offset.x, 0.0, maxX), std::clamp(offset.y, 0.0, maxY)});
}

}  // namespace platform

#include "platform/ui/views/ScrollView.h"

#include <algorithm>

namespace platform {

ScrollView::ScrollView() {
  setClipsToBounds(true);
}

void ScrollView::setContentOffset(Point offset) {
  const Size size = frame().size;
  const double maxX = std::max(0.0, contentSize_.width - size.width);
  const double maxY = std::max(0.0, contentSize_.height - size.height);
  setBoundsOrigin(Point{std::clamp(offset.x, 0.0, maxX), std::clamp(offset.y, 0.0, maxY)});
}

}  // namespace platform

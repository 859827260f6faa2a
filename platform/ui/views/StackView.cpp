#include "platform/ui/views/StackView.h"

#include <algorithm>

#include "platform/ui/views/Layout.h"

namespace platform {

StackView::StackView() {
  setLayoutMargins(EdgeInsets{});
}

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) {
  if (!view) return;
  std::erase(arranged_, view);
  addSubview(view);
  if (view->superview().get() != this) return;
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  arranged_.push_back(view);
}

void StackView::removeArrangedSubview(const View& view) {
  std::erase_if(arranged_, [&](const auto& v) { return v.get() == &view; });
}

void StackView::willRemoveSubview(View& subview) {
  removeArrangedSubview(subview);
}

Size StackView::intrinsicContentSize() const {
  return sizeThatFits(Size{Layout::kUnbounded, Layout::kUnbounded});
}

Size StackView::sizeThatFits(Size available) const {
  const EdgeInsets margins = marginsRelative_ ? layoutMargins() : EdgeInsets{};
  const double marginWidth = margins.left + margins.right;
  const double marginHeight = margins.top + margins.bottom;
  const Size inner{std::max(0.0, available.width - marginWidth),
                   std::max(0.0, available.height - marginHeight)};
  const bool horizontal = axis_ == LayoutAxis::horizontal;
  double length = 0;
  double longest = 0;
  double breadth = 0;
  int visible = 0;
  for (const auto& view : arranged_) {
    if (view->isHidden()) continue;
    const Size fit = Layout::fittingSize(*view, inner);
    const double viewLength = horizontal ? fit.width : fit.height;
    length += viewLength;
    longest = std::max(longest, viewLength);
    breadth = std::max(breadth, horizontal ? fit.height : fit.width);
    ++visible;
  }
  // Equal shares are only enough when each is as long as the longest view wants.
  if (distribution_ == Distribution::fillEqually) length = longest * visible;
  if (visible > 1) length += spacing_ * (visible - 1);
  return horizontal ? Size{length + marginWidth, breadth + marginHeight}
                    : Size{breadth + marginWidth, length + marginHeight};
}

}  // namespace platform

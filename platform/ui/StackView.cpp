/*
 * Keeps arranged_, the ordered list of arranged views, in step with the subviews.
 */
#include "platform/ui/StackView.h"

#include <algorithm>

namespace platform {

StackView::StackView() {
  setLayoutMargins(EdgeInsets{});
}

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) {
  if (!view) return;
  // Adding a view that is already listed moves it to the end instead of listing it twice.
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

}  // namespace platform

#pragma once

#include <memory>
#include <vector>

#include "platform/ui/views/LayoutAxis.h"
#include "platform/ui/views/View.h"

namespace platform {

// Lays its arranged subviews out in a row or a column, when Layout asks (arrangeSubviews). Hidden
// arranged views take no space and no spacing.
//  - distribution fill: each view takes its own length (a constraint on it, else its natural
//    size); the view with the lowest content hugging takes what is left over, and when too little
//    is left the lowest compression resistance (or constraint priority) gives way first, in
//    proportion within one priority, and no further than a view's minimum length constraint.
//  - distribution fillEqually: every visible view gets the same length.
//  - alignment, across the axis: fill stretches every view to the stack's breadth; center,
//    leading and trailing keep a view's own breadth and place it.
class StackView : public View {
 public:
  enum class Distribution { fill, fillEqually };
  enum class Alignment { fill, center, leading, trailing };

  StackView();

  std::string_view kind() const override { return "stack"; }
  // "axis", "spacing", "distribution", "alignment".
  void writeFields(ViewTreeWriter& fields) const override;

  LayoutAxis axis() const { return axis_; }
  void setAxis(LayoutAxis axis) { axis_ = axis; }
  double spacing() const { return spacing_; }
  void setSpacing(double spacing) { spacing_ = spacing; }
  Distribution distribution() const { return distribution_; }
  void setDistribution(Distribution distribution) { distribution_ = distribution; }
  Alignment alignment() const { return alignment_; }
  void setAlignment(Alignment alignment) { alignment_ = alignment; }
  // True: views are arranged inside the layout margins rather than the bounds.
  bool isLayoutMarginsRelativeArrangement() const { return marginsRelative_; }
  void setLayoutMarginsRelativeArrangement(bool relative) { marginsRelative_ = relative; }

  const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
  // Also makes it a subview (the topmost), and lets constraints place it.
  void addArrangedSubview(const std::shared_ptr<View>& view);
  // It stays a subview; removing it from its superview also takes it out of the arrangement.
  void removeArrangedSubview(const View& view);

  // The length of the visible arranged views along the axis plus spacing, and the largest breadth,
  // plus the margins when arranging within them.
  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size available) const override;

  void arrangeSubviews() override;
  bool arrangesSubview(const View& subview) const override;

 protected:
  void willRemoveSubview(View& subview) override;

 private:
  LayoutAxis axis_ = LayoutAxis::horizontal;
  double spacing_ = 0;
  Distribution distribution_ = Distribution::fill;
  Alignment alignment_ = Alignment::fill;
  bool marginsRelative_ = false;
  std::vector<std::shared_ptr<View>> arranged_;
};

}  // namespace platform

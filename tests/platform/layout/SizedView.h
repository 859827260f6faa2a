#pragma once

#include <optional>

#include "platform/ui/views/LayoutConstraint.h"
#include "platform/ui/views/View.h"

namespace platform {

// A view with a natural size chosen by the test, so a layout can be checked to the last decimal
// without measuring text.
class SizedView : public View {
 public:
  explicit SizedView(Size intrinsic = Size{kNoIntrinsicMetric, kNoIntrinsicMetric})
      : intrinsic_(intrinsic) {}

  Size intrinsicContentSize() const override { return intrinsic_; }

 private:
  Size intrinsic_;
};

inline void constrain(const std::shared_ptr<LayoutConstraint>& constraint,
                      float priority = LayoutConstraint::kRequired) {
  constraint->setPriority(priority);
  constraint->setActive(true);
}

}  // namespace platform

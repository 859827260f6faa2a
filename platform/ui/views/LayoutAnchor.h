#pragma once

#include <memory>

#include "platform/ui/views/LayoutAttribute.h"
#include "platform/ui/views/LayoutConstraint.h"

namespace platform {

class View;

// One attribute of one view, as the starting point of a constraint. The constraints it makes are
// inactive until activated.
class LayoutAnchor {
 public:
  LayoutAnchor(std::weak_ptr<View> view, LayoutAttribute attribute)
      : view_(std::move(view)), attribute_(attribute) {}

  std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutAnchor& other,
                                                      double constant = 0) const;
  std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const;
  std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualToConstant(double constant) const;
  std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualToConstant(double constant) const;

  LayoutAttribute attribute() const { return attribute_; }

 private:
  std::shared_ptr<LayoutConstraint> make(LayoutConstraint::Relation relation,
                                         const LayoutAnchor* other, double constant) const;

  std::weak_ptr<View> view_;
  LayoutAttribute attribute_;
};

}  // namespace platform

/*
 * Builds constraints from an anchor's view and attribute. The public calls differ only in the
 * relation and in whether they pass a second anchor, and each ends in `make`, which returns a new
 * object that the caller must hold until it is activated.
 */
#include "platform/ui/views/LayoutAnchor.h"

namespace platform {

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualTo(const LayoutAnchor& other,
                                                                  double constant) const {
  return make(LayoutConstraint::Relation::equal, &other, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualToConstant(double constant) const {
  return make(LayoutConstraint::Relation::equal, nullptr, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintGreaterThanOrEqualToConstant(
    double constant) const {
  return make(LayoutConstraint::Relation::greaterThanOrEqual, nullptr, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintLessThanOrEqualToConstant(
    double constant) const {
  return make(LayoutConstraint::Relation::lessThanOrEqual, nullptr, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::make(LayoutConstraint::Relation relation,
                                                     const LayoutAnchor* other,
                                                     double constant) const {
  // Without a second anchor the weak pointer is empty, which the constraint reads as being against
  // a constant; the repeated attribute only fills the parameter.
  return std::make_shared<LayoutConstraint>(
      view_, attribute_, relation, other ? other->view_ : std::weak_ptr<View>(),
      other ? other->attribute_ : attribute_, constant);
}

}  // namespace platform

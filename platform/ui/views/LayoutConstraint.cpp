/*
 * Holds one relation between views and adds it to or takes it out of its first view's list as it
 * is switched on and off.
 */
#include "platform/ui/views/LayoutConstraint.h"

#include "platform/ui/views/View.h"

namespace platform {

LayoutConstraint::LayoutConstraint(std::weak_ptr<View> first, LayoutAttribute firstAttribute,
                                   Relation relation, std::weak_ptr<View> second,
                                   LayoutAttribute secondAttribute, double constant)
    : first_(std::move(first)),
      firstAttribute_(firstAttribute),
      relation_(relation),
      second_(std::move(second)),
      hasSecond_(!second_.expired()),
      secondAttribute_(secondAttribute),
      constant_(constant) {}

void LayoutConstraint::activate(
    std::initializer_list<std::shared_ptr<LayoutConstraint>> constraints) {
  for (const auto& constraint : constraints) constraint->setActive(true);
}

void LayoutConstraint::deactivate(
    std::initializer_list<std::shared_ptr<LayoutConstraint>> constraints) {
  for (const auto& constraint : constraints) constraint->setActive(false);
}

void LayoutConstraint::setActive(bool active) {
  // Keeps a repeated activation from adding the constraint twice.
  if (active == active_) return;
  const std::shared_ptr<View> first = first_.lock();
  if (!first) {
    active_ = false;
    return;
  }
  active_ = active;
  if (active) {
    // Needs the constraint to be owned by a shared_ptr already.
    first->addConstraint(shared_from_this());
  } else {
    first->removeConstraint(*this);
  }
}

}  // namespace platform

#pragma once

#include <initializer_list>
#include <memory>

#include "platform/ui/views/LayoutAttribute.h"

namespace platform {

class View;

// One linear relation between two views' attributes, or between one attribute and a constant:
//   first.attribute  (=, >=, <=)  second.attribute + constant      or     first.attribute (=, >=, <=) constant
// A constraint does nothing until it is activated; active constraints are kept by their first
// view, so they live exactly as long as it does. It refers to both views weakly.
class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
 public:
  enum class Relation { equal, greaterThanOrEqual, lessThanOrEqual };

  // 1000 is required; lower priorities give way first when the layout cannot satisfy all.
  static constexpr float kRequired = 1000;

  LayoutConstraint(std::weak_ptr<View> first, LayoutAttribute firstAttribute, Relation relation,
                   std::weak_ptr<View> second, LayoutAttribute secondAttribute, double constant);

  static void activate(std::initializer_list<std::shared_ptr<LayoutConstraint>> constraints);
  static void deactivate(std::initializer_list<std::shared_ptr<LayoutConstraint>> constraints);

  std::shared_ptr<View> firstItem() const { return first_.lock(); }
  LayoutAttribute firstAttribute() const { return firstAttribute_; }
  Relation relation() const { return relation_; }
  // Null for a constraint against a constant.
  std::shared_ptr<View> secondItem() const { return second_.lock(); }
  bool hasSecondItem() const { return hasSecond_; }
  LayoutAttribute secondAttribute() const { return secondAttribute_; }

  double constant() const { return constant_; }
  void setConstant(double constant) { constant_ = constant; }
  float priority() const { return priority_; }
  void setPriority(float priority) { priority_ = priority; }

  bool isActive() const { return active_; }
  // Adds the constraint to its first view's constraints, or takes it out. Activating one whose
  // first view is gone does nothing.
  void setActive(bool active);

 private:
  std::weak_ptr<View> first_;
  LayoutAttribute firstAttribute_;
  Relation relation_;
  std::weak_ptr<View> second_;
  bool hasSecond_;
  LayoutAttribute secondAttribute_;
  double constant_;
  float priority_ = kRequired;
  bool active_ = false;
};

}  // namespace platform

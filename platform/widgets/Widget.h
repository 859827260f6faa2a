#pragma once

#include <memory>
#include <vector>

#include "platform/widgets/WidgetConfiguration.h"

namespace platform {

// One widget a bundle offers: its body is its configuration.
class Widget {
 public:
  virtual ~Widget() = default;
  virtual WidgetConfiguration body() const = 0;
};

// The widget extension's entry type: the widgets it offers.
class WidgetBundle {
 public:
  virtual ~WidgetBundle() = default;
  virtual std::vector<std::shared_ptr<const Widget>> body() const = 0;
};

}  // namespace platform

#pragma once

#include "platform/widgets/Widget.h"

namespace widget {

// The extension's entry type: it offers exactly one widget.
class TandrelWidgetBundle : public platform::WidgetBundle {
 public:
  std::vector<std::shared_ptr<const platform::Widget>> body() const override;
};

}  // namespace widget

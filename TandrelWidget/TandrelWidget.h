#pragma once

#include <string>

#include "platform/widgets/Widget.h"

namespace widget {

// The one widget of the extension: the newest clip, in two home-screen and two lock-screen sizes.
class TandrelWidget : public platform::Widget {
 public:
  // The identifier under which the host knows the widget.
  std::string kind = "TandrelWidget";

  platform::WidgetConfiguration body() const override;
};

}  // namespace widget

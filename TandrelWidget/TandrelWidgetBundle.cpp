/*
 * Supplies the extension's list of widgets, a newly made TandrelWidget on each call.
 */
#include "TandrelWidget/TandrelWidgetBundle.h"

#include "TandrelWidget/TandrelWidget.h"

namespace widget {

std::vector<std::shared_ptr<const platform::Widget>> TandrelWidgetBundle::body() const {
  return {std::make_shared<TandrelWidget>()};
}

}  // namespace widget

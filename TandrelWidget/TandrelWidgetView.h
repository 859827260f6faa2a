#pragma once

#include "TandrelWidget/ClipEntry.h"
#include "platform/widgets/WidgetFamily.h"
#include "platform/widgets/WidgetView.h"

namespace widget {

// What the widget draws for one entry: the product's name and the newest clip's title, with the
// kind's symbol and how long ago it was copied on the home screen, or an empty state. A value
// rebuilt for every entry and family the host renders.
class TandrelWidgetView {
 public:
  // The family is the one the host installed in the widget environment.
  explicit TandrelWidgetView(ClipEntry entry);

  platform::WidgetView body() const;

  platform::WidgetFamily family;
  ClipEntry entry;

 private:
  platform::WidgetView systemLayout() const;
  platform::WidgetView rectangularLayout() const;
  platform::WidgetView inlineLayout() const;
};

}  // namespace widget

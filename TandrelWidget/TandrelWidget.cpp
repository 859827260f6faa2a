/*
 * Ties the provider to the view: an entry from the provider is drawn by a TandrelWidgetView over a
 * container background, in one of the four listed families.
 */
#include "TandrelWidget/TandrelWidget.h"

#include "TandrelWidget/ClipProvider.h"
#include "TandrelWidget/TandrelWidgetView.h"

namespace widget {

platform::WidgetConfiguration TandrelWidget::body() const {
  using platform::WidgetFamily;
  return platform::WidgetConfiguration::staticConfiguration(
             kind, ClipProvider(),
             [](const ClipEntry& entry) {
               // Built anew on each call, because the view reads the widget family in its
               // constructor.
               return TandrelWidgetView(entry).body().containerBackground(
                   platform::FillStyle::tertiary, platform::ContainerBackgroundPlacement::widget);
             })
      .configurationDisplayName("Tandrel")
      .description("Ultimul element copiat.")
      .supportedFamilies({WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                          WidgetFamily::accessoryRectangular, WidgetFamily::accessoryInline});
}

}  // namespace widget

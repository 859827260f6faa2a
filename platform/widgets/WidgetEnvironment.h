#pragma once

#include "platform/ui/look/Appearance.h"
#include "platform/widgets/WidgetFamily.h"

namespace platform {

// What the host tells a widget's view while it builds it: the family it is shown in. A view reads
// it from `current()` instead of being handed it, as a declarative view reads its environment.
struct WidgetEnvironmentValues {
  WidgetFamily widgetFamily = WidgetFamily::systemSmall;
  Appearance colorScheme = Appearance::light;
};

class WidgetEnvironment {
 public:
  // The values installed on this thread, or the defaults when none are.
  static const WidgetEnvironmentValues& current();

  // Installs `values` on this thread until destroyed (scopes nest).
  class Scope {
   public:
    explicit Scope(WidgetEnvironmentValues values);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    const WidgetEnvironmentValues* previous_;
    WidgetEnvironmentValues values_;
  };
};

}  // namespace platform

// The widget extension's process: everything is handed to the extension entry, which installs the
// live environment and creates the principal class its property list names.
#include <memory>

#include "TandrelWidget/TandrelWidgetBundle.h"
#include "TandrelWidgetEntitlements.h"
#include "TandrelWidgetInfoPlist.h"
#include "platform/extension/ExtensionMain.h"
#include "platform/extension/PrincipalClassRegistry.h"
#include "platform/extension/WidgetSession.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/SecTask.h"

int main(int argc, char** argv) {
  platform::SecTask::setProcessEntitlements(TandrelWidgetEntitlements());
  platform::PrincipalClassRegistry::shared().add("TandrelWidgetBundle", [] {
    return std::make_unique<platform::WidgetSession>(
        std::make_unique<widget::TandrelWidgetBundle>());
  });
  return platform::extensionMain(argc, argv, TandrelWidgetInfoPlist(),
                                 platform::Environment::live());
}

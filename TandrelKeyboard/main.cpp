// The keyboard extension's process: everything is handed to the extension entry, which installs
// the live environment and creates the principal class its property list names.
#include <memory>

#include "TandrelKeyboard/KeyboardViewController.h"
#include "TandrelKeyboardEntitlements.h"
#include "TandrelKeyboardInfoPlist.h"
#include "platform/extension/ExtensionMain.h"
#include "platform/extension/InputViewSession.h"
#include "platform/extension/PrincipalClassRegistry.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/SecTask.h"

int main(int argc, char** argv) {
  platform::SecTask::setProcessEntitlements(TandrelKeyboardEntitlements());
  platform::PrincipalClassRegistry::shared().add("KeyboardViewController", [] {
    return std::make_unique<platform::InputViewSession>(
        [] { return std::make_shared<keyboard::KeyboardViewController>(); });
  });
  return platform::extensionMain(argc, argv, TandrelKeyboardInfoPlist(),
                                 platform::Environment::live());
}

#pragma once

#include "platform/ui/input/TextDocumentProxy.h"

namespace platform {

// What an input view controller asks of the system that shows it: the user's choices and the
// field being typed in. The system answers afresh each time.
class InputHost {
 public:
  virtual ~InputHost() = default;

  // Whether the user granted the keyboard full access.
  virtual bool hasFullAccess() const = 0;
  // Whether the keyboard must offer its own key to switch to the next keyboard.
  virtual bool needsInputModeSwitchKey() const = 0;
  virtual void advanceToNextInputMode() = 0;
  virtual TextDocumentProxy& textDocumentProxy() = 0;
};

}  // namespace platform

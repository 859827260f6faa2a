#pragma once

#include "platform/extension/Channel.h"
#include "platform/extension/Message.h"

namespace platform {

// The extension's principal object: created by the extension entry once the host has welcomed
// it, handed every message from the host on the main run loop, and destroyed on the main thread
// after the loop stops. It may send on the channel from any thread.
class ExtensionSession {
 public:
  virtual ~ExtensionSession() = default;

  // Every message but "terminate", which the entry handles itself, in the order they came.
  virtual void receive(const Message& message, Channel& channel) = 0;
};

}  // namespace platform

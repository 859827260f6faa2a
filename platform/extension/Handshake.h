#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/extension/Channel.h"

namespace platform {

// The first exchange on a new channel, which settles that both ends speak the same protocol.
//
//   extension -> host   {"type":"hello","protocol":1,"principalClass":"...","pid":1234}
//   host -> extension   {"type":"welcome","protocol":1}
//                    or {"type":"refused","reason":"..."}, after which the host closes
//
// The version changes whenever a message changes meaning; the two ends never try to adapt.
class Handshake {
 public:
  static constexpr int kProtocol = 1;

  // What the host made of a hello.
  struct Acceptance {
    bool accepted = false;
    std::string principalClass;
    std::int64_t pid = 0;
    // Why not, when not accepted: the reason the extension was refused, or what became of the
    // channel before any hello came.
    std::string problem;
    // Whether it ended because the extension closed the stream (it has most likely exited).
    bool ended = false;
  };

  // The extension's side: sends hello and waits for the host's answer. Nothing when welcomed;
  // otherwise a sentence saying why not.
  static std::optional<std::string> greetHost(Channel& channel, std::string_view principalClass,
                                              std::int64_t pid);

  // The host's side: waits up to `timeoutSeconds` for hello, then welcomes the extension or
  // refuses it and shuts the channel.
  static Acceptance welcomeExtension(Channel& channel, std::optional<double> timeoutSeconds);
};

}  // namespace platform

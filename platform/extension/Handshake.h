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
//   host -> extension   {"type":"welcome","protocol":1, "drivenClock": seconds?}
//                    or {"type":"refused","reason":"..."}, after which the host closes
//
// The version changes whenever a message changes meaning; the two ends never try to adapt.
//
// A welcome with "drivenClock" hands the extension's main run loop to the host's time: the loop
// starts at that moment (seconds since the reference date) and moves only when the host sends
// {"type":"advanceClock","id":N,"seconds":S}; the extension runs everything due by then, and
// everything that work queues, then answers {"type":"clockAdvanced","replyTo":N,"now":seconds}.
// Whatever the extension sent while doing so is on the channel before that answer.
//
// On either clock, {"type":"sync","id":N} is answered {"type":"synced","replyTo":N} once the
// extension has handled every message before it and everything those queued, so whatever they
// sent is on the channel before that answer.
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
  // `drivenClock`, when given, is set to the welcome's driven clock start (nothing when the host
  // leaves the extension on the wall clock).
  static std::optional<std::string> greetHost(Channel& channel, std::string_view principalClass,
                                              std::int64_t pid,
                                              std::optional<double>* drivenClock = nullptr);

  // The host's side: waits up to `timeoutSeconds` for hello, then welcomes the extension or
  // refuses it and shuts the channel. With `drivenClock` the extension's main run loop starts at
  // that moment and follows the host's advanceClock messages.
  static Acceptance welcomeExtension(Channel& channel, std::optional<double> timeoutSeconds,
                                     std::optional<double> drivenClock = std::nullopt);
};

}  // namespace platform

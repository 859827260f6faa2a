#pragma once

#include <functional>
#include <memory>

#include "platform/extension/Channel.h"
#include "platform/extension/ExtensionSession.h"
#include "platform/extension/Message.h"
#include "platform/ui/input/InputViewController.h"
#include "platform/ui/input/InputViewHost.h"

namespace platform {

// A keyboard extension's side of the channel: shows one input view controller in an
// InputViewHost and turns the device's messages into what the system would do to it, and what
// the keyboard does to the outside world into messages back.
//
// From the device (all fields optional unless said):
//   inputTraits  {hasFullAccess, needsInputModeSwitchKey, width, appearance: "light"|"dark"}
//   present      {keyboardType: integer, absent or null when the field reports none}
//   dismiss      {}
//   focusField   {keyboardType}
//   touch        {phase: "began"|"moved"|"ended"|"cancelled", finger, x, y}   (view points)
//   render       {id, scale (required), backdrop: [r, g, b, a] drawn behind the view}  -> rendered
//   {replyTo, width, height, scale} + PNG bytes tree         {id}                    -> tree
//   {replyTo, height, tree: the view tree}
// To the device, as they happen:
//   insertText {text}, deleteBackward {}, haptic {event: "prepare"|"impact", style},
//   advanceToNextInputMode {}
// each stamped with "time": the main run loop's moment it was sent at (seconds since the
// reference date), which on a driven clock is the host's own time.
// A request that cannot be served, or fails while being served, gets {type: "error", replyTo,
// reason}; anything else unknown is ignored, so an older keyboard survives a newer device.
class InputViewSession : public ExtensionSession {
 public:
  using ControllerFactory = std::function<std::shared_ptr<InputViewController>()>;

  // The controller is made when the first message arrives, once the channel is known.
  explicit InputViewSession(ControllerFactory makeController);
  ~InputViewSession() override;

  void receive(const Message& message, Channel& channel) override;

 private:
  void start(Channel& channel);
  // Answers a render or tree request; may throw, which the caller turns into an error reply.
  void serve(const Message& request, Channel& channel);
  void reply(Channel& channel, const Message& request, Message answer);
  void sendEvent(Message event);

  ControllerFactory makeController_;
  std::unique_ptr<InputViewHost> host_;
  Channel* channel_ = nullptr;
};

}  // namespace platform

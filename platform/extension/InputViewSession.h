#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/extension/Channel.h"
#include "platform/extension/ExtensionSession.h"
#include "platform/extension/Message.h"
#include "platform/foundation/RunLoop.h"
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
//   advanceToNextInputMode {}, viewChanged {}: the keyboard changed its view by itself (a timer,
//   say) since it was last drawn, so a host that shows it should draw it again; never after the
//   device's own messages or the events above, which a host redraws after anyway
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
  // Run each time the keyboard's loop is about to wait: tells the device when the view changed
  // with nothing it knows of.
  void noteViewChanges();
  std::size_t viewSignature();

  ControllerFactory makeController_;
  std::unique_ptr<InputViewHost> host_;
  Channel* channel_ = nullptr;
  RunLoop* loop_ = nullptr;
  // The view as last drawn (or announced), and whether the device acted, or was told of something,
  // since the loop last waited.
  std::size_t drawnSignature_ = 0;
  bool signatureOwed_ = false;
  bool deviceActed_ = false;
  bool eventSent_ = false;
};

}  // namespace platform

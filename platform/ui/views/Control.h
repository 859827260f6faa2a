#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/views/ControlEvents.h"
#include "platform/ui/views/View.h"

namespace platform {

// A view that turns touches into control events and runs the actions added for them.
//
// An action is a handler with a name. Actions that stand for a method of some owner are added
// with that method's name (`addTarget("deleteTouchDown", ...)`), so a host or a test can ask
// which action a control sends for an event without running it; closures added with `addAction`
// have the name the action was given (often empty). Handlers that outlive their owner must hold
// it weakly (see weakly()).
class Control : public View {
 public:
  using Handler = std::function<void(Control&)>;

  struct Action {
    std::string name;
    Handler handler;
  };

  // How far outside its bounds a finger may go and still count as inside the control.
  static constexpr double kTouchSlop = 70;

  std::string_view kind() const override { return "control"; }
  // "actions" {event: [action names]} for the events that have any; "enabled" when off;
  // "highlighted" while a finger is on it.
  void writeFields(ViewTreeWriter& fields) const override;

  void addTarget(std::string actionName, Handler handler, ControlEvents events);
  void addAction(Action action, ControlEvents events);
  // The names of the actions that `event` (one event) runs, in the order they were added.
  std::vector<std::string> actionNames(ControlEvents event) const;
  // Runs every action added for any of `events`, in the order they were added.
  void sendActions(ControlEvents events);

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // True while a finger that went down on the control is inside its touch area.
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
  bool isTracking() const { return tracking_; }

  // Tracking: the events of ControlEvents, for the finger that landed last. A touch down on the
  // control soon after a lift on it (Touch::tapCount above 1) sends touchDownRepeat as well. A
  // disabled control sends nothing and drops the touch it was tracking.
  void touchBegan(const Touch& touch) override;
  void touchMoved(const Touch& touch) override;
  void touchEnded(const Touch& touch) override;
  void touchCancelled(const Touch& touch) override;

 private:
  struct Entry {
    Action action;
    ControlEvents events;
  };
  bool isInsideTouchArea(const Touch& touch) const;
  // Whether `touch` is the one being tracked; a control that was disabled meanwhile lets it go.
  bool isTrackedTouch(const Touch& touch);
  void stopTracking();

  std::vector<Entry> actions_;
  bool enabled_ = true;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
  // A control follows one finger at a time, the one that landed last.
  std::uint64_t trackedTouch_ = 0;
};

}  // namespace platform

#include "platform/ui/views/Control.h"

#include <algorithm>

#include "platform/ui/views/ViewTreeWriter.h"

namespace platform {

void Control::addTarget(std::string actionName, Handler handler, ControlEvents events) {
  addAction(Action{std::move(actionName), std::move(handler)}, events);
}

void Control::addAction(Action action, ControlEvents events) {
  actions_.push_back(Entry{std::move(action), events});
}

void Control::writeFields(ViewTreeWriter& fields) const {
  View::writeFields(fields);
  const bool anyActions =
      std::any_of(kNamedControlEvents.begin(), kNamedControlEvents.end(),
                  [&](const auto& named) { return !actionNames(named.first).empty(); });
  if (anyActions) {
    fields.setObject("actions", [&](ViewTreeWriter& actions) {
      for (const auto& [event, name] : kNamedControlEvents) {
        const std::vector<std::string> names = actionNames(event);
        if (!names.empty()) actions.setStrings(name, names);
      }
    });
  }
  if (!enabled_) fields.setBool("enabled", false);
  // A finger on it: what the picture draws faded.
  if (highlighted_) fields.setBool("highlighted", true);
}

std::vector<std::string> Control::actionNames(ControlEvents event) const {
  std::vector<std::string> names;
  for (const Entry& entry : actions_) {
    if (intersects(entry.events, event)) names.push_back(entry.action.name);
  }
  return names;
}

void Control::sendActions(ControlEvents events) {
  // An action may add actions or drop the last owner of this control; run over a copy.
  const std::shared_ptr<View> keepAlive = shared_from_this();
  const std::vector<Entry> entries = actions_;
  for (const Entry& entry : entries) {
    if (intersects(entry.events, events) && entry.action.handler) entry.action.handler(*this);
  }
}

void Control::touchBegan(const Touch& touch) {
  if (!enabled_) return;
  // A new finger takes over from one still tracked: two thumbs on one key press it twice, and a
  // touch that never came back (the control left the tree meanwhile) cannot lock the control.
  tracking_ = true;
  trackedTouch_ = touch.identifier;
  touchInside_ = true;
  highlighted_ = true;
  sendActions(touch.tapCount > 1 ? ControlEvents::touchDown | ControlEvents::touchDownRepeat
                                 : ControlEvents::touchDown);
}

void Control::touchMoved(const Touch& touch) {
  if (!isTrackedTouch(touch)) return;
  const bool inside = isInsideTouchArea(touch);
  const bool crossed = inside != touchInside_;
  touchInside_ = inside;
  highlighted_ = inside;
  // Crossing the edge is reported as the crossing alone; the drag events follow on later moves.
  if (crossed) {
    sendActions(inside ? ControlEvents::touchDragEnter : ControlEvents::touchDragExit);
  } else {
    sendActions(inside ? ControlEvents::touchDragInside : ControlEvents::touchDragOutside);
  }
}

void Control::touchEnded(const Touch& touch) {
  if (!isTrackedTouch(touch)) return;
  const bool inside = isInsideTouchArea(touch);
  stopTracking();
  sendActions(inside ? ControlEvents::touchUpInside : ControlEvents::touchUpOutside);
}

void Control::touchCancelled(const Touch& touch) {
  if (!isTrackedTouch(touch)) return;
  stopTracking();
  sendActions(ControlEvents::touchCancel);
}

bool Control::isTrackedTouch(const Touch& touch) {
  if (!tracking_ || touch.identifier != trackedTouch_) return false;
  if (!enabled_) {
    stopTracking();
    return false;
  }
  return true;
}

void Control::stopTracking() {
  tracking_ = false;
  touchInside_ = false;
  highlighted_ = false;
}

bool Control::isInsideTouchArea(const Touch& touch) const {
  const Point p = convertPointFrom(touch.locationInRoot, nullptr);
  const Rect b = bounds();
  return p.x >= b.origin.x - kTouchSlop && p.y >= b.origin.y - kTouchSlop &&
         p.x <= b.origin.x + b.size.width + kTouchSlop &&
         p.y <= b.origin.y + b.size.height + kTouchSlop;
}

}  // namespace platform

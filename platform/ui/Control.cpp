#include "platform/ui/Control.h"

namespace platform {

void Control::addTarget(std::string actionName, Handler handler, ControlEvents events) {
  addAction(Action{std::move(actionName), std::move(handler)}, events);
}

void Control::addAction(Action action, ControlEvents events) {
  actions_.push_back(Entry{std::move(action), events});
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

// Touch tracking: written with the touch dispatcher.
void Control::touchBegan(const Touch&) {}
void Control::touchMoved(const Touch&) {}
void Control::touchEnded(const Touch&) {}
void Control::touchCancelled(const Touch&) {}
bool Control::isInsideTouchArea(const Touch&) const { return false; }

}  // namespace platform

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Point.h"
#include "platform/ui/Touch.h"

namespace platform {

class View;

// Watches the touches of its view (and of the view's subviews) and decides whether they make a
// gesture. Discrete gestures (a tap) go possible -> ended, or -> failed; continuous ones (a long
// press) go possible -> began -> changed... -> ended or cancelled, or -> failed. The action runs on
// every state change that reports something: ended for a discrete gesture; began, changed, ended
// and cancelled for a continuous one.
//
// When a recogniser begins (or ends, for a discrete one) it takes the touch from its view: a
// control under the finger gets touchCancel and no further events for that touch.
//
// The action, like a control's, carries the name of the owner's method it stands for.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  enum class State { possible, began, changed, ended, cancelled, failed };
  using Handler = std::function<void(GestureRecognizer&)>;

  GestureRecognizer(std::string actionName, Handler action);
  virtual ~GestureRecognizer();

  virtual std::string_view kind() const = 0;
  const std::string& actionName() const { return actionName_; }

  State state() const { return state_; }
  std::shared_ptr<View> view() const { return view_.lock(); }
  // Where the gesture's touch is (its last known place) in `view`'s bounds coordinates; null
  // `view` means the root's.
  Point locationInView(const View* view) const;

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }

  // This recogniser may succeed only once `other` has failed; while `other` is still possible,
  // a gesture this one has seen waits, and if `other` succeeds this one fails.
  void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

  // Fed by the touch dispatcher with the touches of its view.
  virtual void touchBegan(const Touch& touch) = 0;
  virtual void touchMoved(const Touch& touch) = 0;
  virtual void touchEnded(const Touch& touch) = 0;
  virtual void touchCancelled(const Touch& touch) = 0;

 protected:
  // Moves to `state` and does what that implies (runs the action, takes the touch, tells the
  // recognisers that wait for this one).
  void setState(State state);
  void setLocationInRoot(Point point) { locationInRoot_ = point; }

 private:
  friend class View;
  friend class TouchDispatcher;
  void attach(const std::shared_ptr<View>& view) { view_ = view; }

  std::string actionName_;
  Handler action_;
  std::weak_ptr<View> view_;
  State state_ = State::possible;
  Point locationInRoot_;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  std::vector<std::weak_ptr<GestureRecognizer>> mustFail_;
};

}  // namespace platform

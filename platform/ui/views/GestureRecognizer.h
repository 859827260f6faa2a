#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry/Point.h"
#include "platform/ui/views/Touch.h"

namespace platform {

class TouchDispatcher;

// What feeds a recogniser its touches (the touch dispatcher, which sits above views): a recogniser
// that succeeds takes its touches away from the view through it.
class TouchFeed {
 public:
  virtual ~TouchFeed() = default;
  virtual void takeTouchFromView(std::uint64_t touch) = 0;
};
class View;
class ViewTreeWriter;

// Watches the touches of its view (and of the view's subviews) and decides whether they make a
// gesture. Discrete gestures (a tap) go possible -> ended, or -> failed; continuous ones (a long
// press) go possible -> began -> changed... -> ended or cancelled, or -> failed. The action runs on
// every state change that reports something: ended for a discrete gesture; began, changed, ended
// and cancelled for a continuous one.
//
// When a recogniser begins (or ends, for a discrete one) it takes the touch from its view: a
// control under the finger gets touchCancel and no further events for that touch.
//
// A recogniser goes back to possible once it has reached ended, cancelled or failed and none of the
// touches it saw is still down. A recogniser whose view is gone (destroyed, taken out of the tree
// its touches came from, or no longer holding the recogniser) does nothing.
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
  // Its entry in the view tree a host prints: "kind" and "action", then a kind's own settings.
  virtual void writeFields(ViewTreeWriter& fields) const;

  State state() const { return state_; }
  std::shared_ptr<View> view() const { return view_.lock(); }
  // Where the gesture's touch is (its last known place) in `view`'s bounds coordinates; null
  // `view` means the root's.
  Point locationInView(const View* view) const;

  // Looked at when a finger lands: a disabled recogniser does not see it; one under way finishes.
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }

  // This recogniser may succeed only once `other` has failed; while `other` has seen a touch and
  // is still possible, a gesture this one has seen waits, and if `other` succeeds this one fails.
  // An `other` that saw no touch, or whose view is gone, holds nothing back.
  void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

  // Fed by the touch dispatcher with the touches of its view.
  virtual void touchBegan(const Touch& touch) = 0;
  virtual void touchMoved(const Touch& touch) = 0;
  virtual void touchEnded(const Touch& touch) = 0;
  virtual void touchCancelled(const Touch& touch) = 0;

 protected:
  // Moves to `state` and does what that implies (runs the action, takes the touch, tells the
  // recognisers that wait for this one). A success (began, or ended straight from possible) that
  // must wait for another recogniser to fail is held back until it has, and turns into failed if
  // the other one succeeds instead.
  void setState(State state);
  void setLocationInRoot(Point point) { locationInRoot_ = point; }
  // Whether a success is held back, waiting for another recogniser to fail.
  bool isWaitingForFailures() const { return pending_.has_value(); }
  // True while the view can still take part (see above); timers check it before acting.
  bool isViewInTouchedTree() const;
  // Drops the gesture without reporting anything: back to possible, per-gesture data cleared.
  void abandon();
  // Clears the subclass's per-gesture data; called whenever the recogniser goes back to possible.
  virtual void reset() {}
  // A finger went down where this recogniser does not see it (outside its view) while it is
  // undecided, before that touch reaches anything: a gesture of one finger on this view alone may
  // take it as ruled out.
  virtual void touchBeganElsewhere(const Touch& touch) { (void)touch; }

 private:
  friend class View;
  friend class TouchDispatcher;
  void attach(const std::shared_ptr<View>& view) { view_ = view; }

  static bool isSuccess(State from, State to);
  // Seen a touch since the last reset and still undecided: those waiting on it must wait.
  bool isUndecided() const;
  bool mustWaitForFailures() const;
  bool requiredRecognizerSucceeded() const;
  void resetIfFinished();
  void resolveWaiters();
  void failWaiters();
  void takeTouches();

  // Bookkeeping by the touch dispatcher.
  void touchWillBegin(std::uint64_t touch, const std::shared_ptr<View>& root,
                      std::weak_ptr<TouchFeed*> dispatcher);
  void touchDidFinish(std::uint64_t touch);

  std::string actionName_;
  Handler action_;
  std::weak_ptr<View> view_;
  State state_ = State::possible;
  Point locationInRoot_;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  std::vector<std::weak_ptr<GestureRecognizer>> mustFail_;
  // The recognisers that required this one to fail.
  std::vector<std::weak_ptr<GestureRecognizer>> waiters_;
  std::optional<State> pending_;
  // Touches that went down on the view (or a subview) and have not lifted yet.
  std::vector<std::uint64_t> touches_;
  bool sawTouch_ = false;
  std::weak_ptr<View> root_;
  // Expires with the dispatcher that fed the touches, so a late success cannot reach a dead one.
  std::weak_ptr<TouchFeed*> dispatcher_;
};

}  // namespace platform

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/ui/geometry/Point.h"
#include "platform/ui/views/GestureRecognizer.h"
#include "platform/ui/views/Touch.h"

namespace platform {

class GestureRecognizer;
class ScrollView;
class View;

// Delivers the fingers on a screen to a view tree. Each finger is its own touch, named by the
// host's identifier, so two thumbs typing at once never disturb each other.
//
// A touch belongs to the view `root->hitTest` finds where it went down, until it lifts, even if
// it slides off that view. The recognisers of that view and of its ancestors see it first, deepest
// view first; then the view. A recogniser that takes the touch, or a scroll view the finger starts
// to drag (more than ScrollView::kDragThreshold from where it went down), cancels it for the view,
// which then hears nothing more of it. A view taken out of the tree (or destroyed) while a finger
// is on it hears nothing more either, nor do the recognisers of views gone with it.
//
// Before a touch reaches anything, every recogniser still undecided from earlier touches that will
// not see this one hears of it (touchBeganElsewhere): a gesture it rules out is settled, and what
// waited on that gesture acts, ahead of the new touch.
//
// Timestamps come from RunLoop::main(). Main thread only.
class TouchDispatcher : private TouchFeed {
 public:
  explicit TouchDispatcher(std::shared_ptr<View> root);
  TouchDispatcher(const TouchDispatcher&) = delete;
  TouchDispatcher& operator=(const TouchDispatcher&) = delete;
  // Cancels the touches still down: nothing should wait for a lift that will never be delivered.
  ~TouchDispatcher();

  const std::shared_ptr<View>& root() const { return root_; }

  // Points are in the root's bounds coordinates. A touch that lands on no view is ignored until it
  // lifts; events for an identifier that is not down are ignored. A second touch down with the
  // identifier of a touch still down cancels the old one first.
  void began(std::uint64_t identifier, Point inRoot);
  void moved(std::uint64_t identifier, Point inRoot);
  void ended(std::uint64_t identifier, Point inRoot);
  void cancelled(std::uint64_t identifier);
  void cancelAll();

 private:
  friend class GestureRecognizer;

  struct ActiveTouch {
    Touch touch;
    Point downInRoot;
    std::weak_ptr<View> view;
    // Set once a recogniser or a drag took the touch from the view.
    bool claimed = false;
    std::vector<std::weak_ptr<GestureRecognizer>> recognizers;
    // The innermost scroll view around the hit view, if any.
    std::weak_ptr<ScrollView> scrollView;
    Point offsetAtDown;
    bool dragging = false;
  };
  using RecognizerCall = void (GestureRecognizer::*)(const Touch&);

  ActiveTouch* find(std::uint64_t identifier);
  // The view if it is still alive and in this dispatcher's tree.
  std::shared_ptr<View> inTree(const std::weak_ptr<View>& view) const;
  int tapCountFor(const std::shared_ptr<View>& view, Date now) const;
  // Tells the undecided recognisers outside `hit` and its ancestors that `touch` went down; true
  // when any was told (its outcome may have changed the tree).
  bool tellRecognizersElsewhere(const std::shared_ptr<View>& hit, const Touch& touch);
  Touch update(ActiveTouch& active, Touch::Phase phase, Point inRoot);

  // Calls `call` on every recogniser still watching the touch; `finishing` then lets each go of it.
  void deliverToRecognizers(std::uint64_t identifier, const Touch& touch, RecognizerCall call,
                            bool finishing);
  void deliverToView(std::uint64_t identifier, const Touch& touch);
  // Starts a drag once the finger has gone far enough and moves the content with it.
  void followDrag(std::uint64_t identifier, Point inRoot);
  void cancelRecognizersInside(const ScrollView& scrollView, std::uint64_t identifier);
  void takeTouchFromView(std::uint64_t identifier) override;
  void finish(std::uint64_t identifier, bool lifted);

  std::shared_ptr<View> root_;
  std::map<std::uint64_t, ActiveTouch> touches_;
  std::weak_ptr<View> lastLiftView_;
  Date lastLiftTime_;
  int lastLiftTapCount_ = 0;
  // Recognisers fed touches here that may still be undecided after those touches lifted (taps in
  // a row between taps, a tap waiting for another to fail).
  std::vector<std::weak_ptr<GestureRecognizer>> undecided_;
  // Recognisers hold this weakly to reach the dispatcher that fed them; it dies with it.
  std::shared_ptr<TouchFeed*> self_;
};

}  // namespace platform

/*
 * Keeps one record per finger that is down, built at touch down from a hit test and a walk up to
 * the root, and routes later events by that record instead of testing again. An event updates the
 * record, may drive a scroll view's drag, then goes to the recognisers and last to the view; a
 * lift or cancel finally erases the record. The calls made on the way can re-enter and end the
 * same touch, so the steps pass the identifier along and look the record up afresh rather than
 * keep a pointer to it.
 */
#include "platform/ui/touches/TouchDispatcher.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/touches/TapGestureRecognizer.h"
#include "platform/ui/views/GestureRecognizer.h"
#include "platform/ui/views/ScrollView.h"
#include "platform/ui/views/View.h"

namespace platform {

TouchDispatcher::TouchDispatcher(std::shared_ptr<View> root)
    : root_(std::move(root)), self_(std::make_shared<TouchFeed*>(static_cast<TouchFeed*>(this))) {}

// Cancels in the body, while the root, the touch map and `self_` are all still alive for the
// callbacks to use.
TouchDispatcher::~TouchDispatcher() {
  cancelAll();
}

TouchDispatcher::ActiveTouch* TouchDispatcher::find(std::uint64_t identifier) {
  const auto it = touches_.find(identifier);
  return it == touches_.end() ? nullptr : &it->second;
}

std::shared_ptr<View> TouchDispatcher::inTree(const std::weak_ptr<View>& weak) const {
  std::shared_ptr<View> view = weak.lock();
  if (!view || !root_ || !view->isDescendantOf(*root_)) return nullptr;
  return view;
}

// Continues the count of the last lift when the same view is touched again in time. After a lift
// with count 1 at 10.00 s, a touch on that view at 10.30 counts 2 and one at 10.40 counts 1, as
// the interval is 0.35. A cancelled touch clears the last view, so the touch after it starts at 1.
int TouchDispatcher::tapCountFor(const std::shared_ptr<View>& view, Date now) const {
  const double sinceLift = now.sinceReferenceDate - lastLiftTime_.sinceReferenceDate;
  const bool soonOnSameView =
      lastLiftView_.lock() == view && sinceLift < TapGestureRecognizer::kMultipleTapInterval;
  return soonOnSameView ? lastLiftTapCount_ + 1 : 1;
}

// Returns a copy, so callers can go on delivering the event even when a callback erases the
// record.
Touch TouchDispatcher::update(ActiveTouch& active, Touch::Phase phase, Point inRoot) {
  active.touch.phase = phase;
  active.touch.locationInRoot = inRoot;
  active.touch.timestamp = RunLoop::main().now();
  return active.touch;
}

void TouchDispatcher::began(std::uint64_t identifier, Point inRoot) {
  if (find(identifier) != nullptr) cancelled(identifier);
  if (!root_) return;
  std::shared_ptr<View> hit = root_->hitTest(inRoot);
  const Date now = RunLoop::main().now();
  // The tap count of 1 is provisional; the real one needs the final hit view. Settling other
  // gestures can run actions that change the tree, so the hit test is then repeated.
  if (tellRecognizersElsewhere(hit, Touch{identifier, Touch::Phase::began, inRoot, now, 1})) {
    if (!root_) return;
    hit = root_->hitTest(inRoot);
  }
  if (!hit) return;

  ActiveTouch active;
  active.touch = Touch{identifier, Touch::Phase::began, inRoot, now, tapCountFor(hit, now)};
  active.downInRoot = inRoot;
  active.view = hit;
  // Climbs from the hit view and stops after the root, so recognisers are listed deepest first and
  // the first scroll view met is the innermost.
  for (std::shared_ptr<View> v = hit; v; v = v == root_ ? nullptr : v->superview()) {
    for (const auto& recognizer : v->gestureRecognizers()) {
      if (recognizer->isEnabled()) active.recognizers.push_back(recognizer);
    }
    if (active.scrollView.expired()) {
      if (auto scrollView = std::dynamic_pointer_cast<ScrollView>(v)) {
        active.scrollView = scrollView;
        active.offsetAtDown = scrollView->contentOffset();
      }
    }
  }
  // Both are copied out before the record is moved into the map, and the loops below use the
  // copies because callbacks may erase the record.
  const Touch touch = active.touch;
  const auto recognizers = active.recognizers;
  touches_.insert_or_assign(identifier, std::move(active));
  for (const auto& weak : recognizers) {
    const auto recognizer = weak.lock();
    // A recogniser waiting between taps is still listed from its earlier touch; a second entry
    // would tell it twice about one touch elsewhere.
    const bool known = std::any_of(undecided_.begin(), undecided_.end(),
                                   [&](const auto& other) { return other.lock() == recognizer; });
    if (recognizer && !known) undecided_.push_back(weak);
  }

  // Every recogniser knows of the touch before any reacts to it, so one that succeeds at once
  // still sees the others as undecided.
  for (const auto& weak : recognizers) {
    if (const auto recognizer = weak.lock()) recognizer->touchWillBegin(identifier, root_, self_);
  }
  deliverToRecognizers(identifier, touch, &GestureRecognizer::touchBegan, false);
  deliverToView(identifier, touch);
}

bool TouchDispatcher::tellRecognizersElsewhere(const std::shared_ptr<View>& hit,
                                               const Touch& touch) {
  // Dropping dead and settled entries first also guarantees that the locks in the next loop give a
  // recogniser.
  std::erase_if(undecided_, [](const std::weak_ptr<GestureRecognizer>& weak) {
    const std::shared_ptr<GestureRecognizer> recognizer = weak.lock();
    return !recognizer || !recognizer->isUndecided();
  });
  std::vector<std::shared_ptr<GestureRecognizer>> elsewhere;
  for (const auto& weak : undecided_) {
    const std::shared_ptr<GestureRecognizer> recognizer = weak.lock();
    const std::shared_ptr<View> view = recognizer->view();
    // When the touch hits no view, no recogniser sees it, so every undecided one still in the tree
    // is told.
    const bool seesTouch = view && hit && hit->isDescendantOf(*view);
    if (!seesTouch && recognizer->isViewInTouchedTree()) elsewhere.push_back(recognizer);
  }
  // Copies: what one of them sets off may add, drop or settle the others.
  for (const auto& recognizer : elsewhere) {
    if (recognizer->isUndecided()) recognizer->touchBeganElsewhere(touch);
  }
  return !elsewhere.empty();
}

void TouchDispatcher::moved(std::uint64_t identifier, Point inRoot) {
  ActiveTouch* active = find(identifier);
  if (active == nullptr) return;
  const Touch touch = update(*active, Touch::Phase::moved, inRoot);
  // The drag goes first: on the move that crosses the threshold, recognisers inside the scroll
  // view get a cancel instead of this move, and the view, its touch now claimed, does not get the
  // move either.
  followDrag(identifier, inRoot);
  deliverToRecognizers(identifier, touch, &GestureRecognizer::touchMoved, false);
  deliverToView(identifier, touch);
}

void TouchDispatcher::ended(std::uint64_t identifier, Point inRoot) {
  ActiveTouch* active = find(identifier);
  if (active == nullptr) return;
  const Touch touch = update(*active, Touch::Phase::ended, inRoot);
  // A lift can finish a drag but not start one, so a finger whose first jump past the threshold
  // comes with the lift does not scroll.
  if (active->dragging) followDrag(identifier, inRoot);
  deliverToRecognizers(identifier, touch, &GestureRecognizer::touchEnded, true);
  deliverToView(identifier, touch);
  // Comes last because both deliveries need the record to be in the map.
  finish(identifier, true);
}

void TouchDispatcher::cancelled(std::uint64_t identifier) {
  ActiveTouch* active = find(identifier);
  if (active == nullptr) return;
  // A cancel brings no point of its own, so the last known place is reported.
  const Touch touch = update(*active, Touch::Phase::cancelled, active->touch.locationInRoot);
  deliverToRecognizers(identifier, touch, &GestureRecognizer::touchCancelled, true);
  deliverToView(identifier, touch);
  finish(identifier, false);
}

void TouchDispatcher::cancelAll() {
  // The identifiers are collected first because each cancel erases from the map being walked.
  std::vector<std::uint64_t> identifiers;
  for (const auto& [identifier, active] : touches_) identifiers.push_back(identifier);
  for (std::uint64_t identifier : identifiers) cancelled(identifier);
}

void TouchDispatcher::deliverToRecognizers(std::uint64_t identifier, const Touch& touch,
                                           RecognizerCall call, bool finishing) {
  const ActiveTouch* active = find(identifier);
  if (active == nullptr) return;
  // A copy: a recogniser's action may change the tree or end this very touch.
  const auto recognizers = active->recognizers;
  for (const auto& weak : recognizers) {
    const std::shared_ptr<GestureRecognizer> recognizer = weak.lock();
    if (!recognizer) continue;
    const bool watching = recognizer->isViewInTouchedTree();
    if (watching) ((*recognizer).*call)(touch);
    if (!finishing) continue;
    // One whose view went mid-gesture reports nothing, but must not stay stuck in it.
    if (!watching) recognizer->abandon();
    recognizer->touchDidFinish(identifier);
  }
}

void TouchDispatcher::deliverToView(std::uint64_t identifier, const Touch& touch) {
  // Looked up only now, after the recognisers have run, so a touch they claimed or ended is held
  // back from the view.
  const ActiveTouch* active = find(identifier);
  if (active == nullptr || active->claimed) return;
  const std::shared_ptr<View> view = inTree(active->view);
  if (!view) return;
  switch (touch.phase) {
    case Touch::Phase::began:
      view->touchBegan(touch);
      break;
    case Touch::Phase::moved:
      view->touchMoved(touch);
      break;
    case Touch::Phase::ended:
      view->touchEnded(touch);
      break;
    case Touch::Phase::cancelled:
      view->touchCancelled(touch);
      break;
  }
}

void TouchDispatcher::followDrag(std::uint64_t identifier, Point inRoot) {
  ActiveTouch* active = find(identifier);
  if (active == nullptr) return;
  const std::shared_ptr<ScrollView> scrollView = active->scrollView.lock();
  if (!scrollView || !root_ || !scrollView->isDescendantOf(*root_)) return;
  if (!active->dragging) {
    const double distance =
        std::hypot(inRoot.x - active->downInRoot.x, inRoot.y - active->downInRoot.y);
    // A claimed touch cannot start a drag, but one already dragging skips this test, since
    // starting the drag is itself what claims the touch.
    if (active->claimed || distance <= ScrollView::kDragThreshold) return;
    // Set before the calls below, so if one of them ends the touch, `finish` sees the drag and
    // switches it off on the scroll view.
    active->dragging = true;
    scrollView->setDragging(true);
    takeTouchFromView(identifier);
    cancelRecognizersInside(*scrollView, identifier);
    // The cancel callbacks may have erased the record, so the old pointer must not be used past
    // here.
    active = find(identifier);
    if (active == nullptr) return;
  }
  // The content point under the finger at touch down stays under it, as far as the content goes.
  scrollView->setContentOffset(Point{active->offsetAtDown.x - (inRoot.x - active->downInRoot.x),
                                     active->offsetAtDown.y - (inRoot.y - active->downInRoot.y)});
}

void TouchDispatcher::cancelRecognizersInside(const ScrollView& scrollView,
                                              std::uint64_t identifier) {
  ActiveTouch* active = find(identifier);
  if (active == nullptr) return;
  std::vector<std::shared_ptr<GestureRecognizer>> inside;
  // Takes out the recognisers of views strictly inside the scroll view, so later events of this
  // touch skip them and they are let go of just once. Those of the scroll view itself and of views
  // around it stay and keep following the finger. Nothing is called until the list is settled, as
  // a callback could change or erase the record.
  std::erase_if(active->recognizers, [&](const std::weak_ptr<GestureRecognizer>& weak) {
    const std::shared_ptr<GestureRecognizer> recognizer = weak.lock();
    if (!recognizer) return true;
    const std::shared_ptr<View> view = recognizer->view();
    if (!view || view.get() == &scrollView || !view->isDescendantOf(scrollView)) return false;
    inside.push_back(recognizer);
    return true;
  });
  Touch touch = active->touch;
  touch.phase = Touch::Phase::cancelled;
  for (const auto& recognizer : inside) {
    if (recognizer->isViewInTouchedTree()) recognizer->touchCancelled(touch);
    recognizer->touchDidFinish(identifier);
  }
}

void TouchDispatcher::takeTouchFromView(std::uint64_t identifier) {
  ActiveTouch* active = find(identifier);
  if (active == nullptr || active->claimed) return;
  // Claimed before the view hears of it, so its cancel actions cannot cancel it twice.
  active->claimed = true;
  Touch touch = active->touch;
  touch.phase = Touch::Phase::cancelled;
  if (const std::shared_ptr<View> view = inTree(active->view)) view->touchCancelled(touch);
}

void TouchDispatcher::finish(std::uint64_t identifier, bool lifted) {
  ActiveTouch* active = find(identifier);
  if (active == nullptr) return;
  if (active->dragging) {
    if (const auto scrollView = active->scrollView.lock()) scrollView->setDragging(false);
  }
  // A lift is remembered so that `tapCountFor` can continue from it; a cancel forgets the earlier
  // lift too, which breaks the row of taps.
  if (lifted) {
    lastLiftView_ = active->view;
    lastLiftTime_ = active->touch.timestamp;
    lastLiftTapCount_ = active->touch.tapCount;
  } else {
    lastLiftView_.reset();
  }
  touches_.erase(identifier);
}

}  // namespace platform

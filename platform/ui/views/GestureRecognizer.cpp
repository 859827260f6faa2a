/*
 * Drives a recogniser's state and settles the order between recognisers that wait for one another.
 * Subclasses ask for a state through setState, which commits it, turns it into failed, or holds it
 * in pending_ while a required recogniser is undecided. A committed success fails the waiters, and
 * a failure lets held ones go ahead. touchWillBegin has to come before a touch's events, since it
 * records the root and the feed that later checks rely on; touchDidFinish makes room for the reset
 * to possible.
 */
#include "platform/ui/views/GestureRecognizer.h"

#include <algorithm>

#include "platform/ui/views/View.h"
#include "platform/ui/views/ViewTreeWriter.h"

namespace platform {

GestureRecognizer::GestureRecognizer(std::string actionName, Handler action)
    : actionName_(std::move(actionName)), action_(std::move(action)) {}

GestureRecognizer::~GestureRecognizer() {
  // A recogniser dropped mid-gesture must not leave those waiting for its failure waiting forever.
  resolveWaiters();
}

void GestureRecognizer::writeFields(ViewTreeWriter& fields) const {
  fields.setString("kind", kind());
  fields.setString("action", actionName_);
}

Point GestureRecognizer::locationInView(const View* view) const {
  return view != nullptr ? view->convertPointFrom(locationInRoot_, nullptr) : locationInRoot_;
}

void GestureRecognizer::requireGestureRecognizerToFail(
    const std::shared_ptr<GestureRecognizer>& other) {
  if (!other || other.get() == this) return;
  mustFail_.push_back(other);
  other->waiters_.push_back(weak_from_this());
}

bool GestureRecognizer::isSuccess(State from, State to) {
  return from == State::possible && (to == State::began || to == State::ended);
}

// A held success leaves state_ at possible, so it still counts as undecided. In a chain where A
// waits for B and B waits for C, A goes on waiting while B is held.
bool GestureRecognizer::isUndecided() const {
  return state_ == State::possible && (sawTouch_ || pending_.has_value());
}

bool GestureRecognizer::isViewInTouchedTree() const {
  const std::shared_ptr<View> view = view_.lock();
  const std::shared_ptr<View> root = root_.lock();
  if (!view || !root || !view->isDescendantOf(*root)) return false;
  const auto& attached = view->gestureRecognizers();
  return std::any_of(attached.begin(), attached.end(),
                     [this](const auto& recognizer) { return recognizer.get() == this; });
}

bool GestureRecognizer::mustWaitForFailures() const {
  return std::any_of(mustFail_.begin(), mustFail_.end(), [](const auto& weak) {
    const std::shared_ptr<GestureRecognizer> other = weak.lock();
    return other && other->isUndecided() && other->isViewInTouchedTree();
  });
}

bool GestureRecognizer::requiredRecognizerSucceeded() const {
  return std::any_of(mustFail_.begin(), mustFail_.end(), [](const auto& weak) {
    const std::shared_ptr<GestureRecognizer> other = weak.lock();
    return other && (other->state_ == State::began || other->state_ == State::changed ||
                     other->state_ == State::ended);
  });
}

void GestureRecognizer::setState(State state) {
  // The action may drop the last owner of this recogniser (a key rebuilt by its own action).
  const std::shared_ptr<GestureRecognizer> keepAlive = weak_from_this().lock();
  const State previous = state_;
  bool success = isSuccess(previous, state);
  // Tested before the waiting: with two required recognisers, one that has succeeded settles the
  // matter even if the other is still undecided.
  if (success && requiredRecognizerSucceeded()) {
    state = State::failed;
    success = false;
  } else if (success && mustWaitForFailures()) {
    // state_ stays possible and the action does not run; resolveWaiters passes the held state in
    // again later.
    pending_ = state;
    return;
  }
  pending_.reset();
  state_ = state;
  const bool reports = state == State::began || state == State::changed || state == State::ended ||
                       state == State::cancelled;
  // Runs with state_ already changed, but before the touches are taken from the view and before
  // waiters hear of it.
  if (reports && action_) action_(*this);

  if (success) {
    if (cancelsTouchesInView_) takeTouches();
    failWaiters();
  } else if (state == State::failed) {
    resolveWaiters();
  }
  resetIfFinished();
}

void GestureRecognizer::abandon() {
  // Read before the fields it depends on are cleared. The waiters are resolved last, when this
  // recogniser no longer counts as undecided and so cannot hold them back.
  const bool wasUndecided = isUndecided();
  state_ = State::possible;
  pending_.reset();
  sawTouch_ = false;
  reset();
  if (wasUndecided) resolveWaiters();
}

void GestureRecognizer::resetIfFinished() {
  const bool finished =
      state_ == State::ended || state_ == State::cancelled || state_ == State::failed;
  // With a finger still down the finished state stays, so the rest of that touch cannot start a
  // second gesture.
  if (finished && touches_.empty()) abandon();
}

void GestureRecognizer::resolveWaiters() {
  // A copy, because a waiter's action may call requireGestureRecognizerToFail and grow waiters_
  // during the loop.
  const auto waiters = waiters_;
  for (const auto& weak : waiters) {
    const std::shared_ptr<GestureRecognizer> waiter = weak.lock();
    if (!waiter || !waiter->pending_ || waiter->mustWaitForFailures()) continue;
    const State held = *waiter->pending_;
    waiter->pending_.reset();
    if (waiter->isViewInTouchedTree()) {
      waiter->setState(held);
    } else {
      waiter->abandon();
    }
  }
}

void GestureRecognizer::failWaiters() {
  const auto waiters = waiters_;
  for (const auto& weak : waiters) {
    const std::shared_ptr<GestureRecognizer> waiter = weak.lock();
    if (!waiter || !waiter->isUndecided()) continue;
    waiter->pending_.reset();
    // This resolves the waiter's own waiters in turn, so a success here can free a recogniser
    // further down the chain.
    waiter->setState(State::failed);
  }
}

void GestureRecognizer::takeTouches() {
  const std::shared_ptr<TouchFeed*> dispatcher = dispatcher_.lock();
  if (!dispatcher) return;
  const std::vector<std::uint64_t> touches = touches_;
  for (std::uint64_t touch : touches) (*dispatcher)->takeTouchFromView(touch);
}

void GestureRecognizer::touchWillBegin(std::uint64_t touch, const std::shared_ptr<View>& root,
                                       std::weak_ptr<TouchFeed*> dispatcher) {
  touches_.push_back(touch);
  sawTouch_ = true;
  root_ = root;
  dispatcher_ = std::move(dispatcher);
}

void GestureRecognizer::touchDidFinish(std::uint64_t touch) {
  // A held success outlives the lift: state_ is still possible, so resetIfFinished leaves it
  // alone.
  std::erase(touches_, touch);
  resetIfFinished();
}

}  // namespace platform

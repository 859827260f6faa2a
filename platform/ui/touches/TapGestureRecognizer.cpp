/*
 * Turns one finger's touches into a count of taps. A touch down stores the finger's identifier and
 * place, moves and the lift are measured against that place, and a good lift adds to the count
 * until enough have come. Between taps the identifier is empty and a run-loop timer is pending,
 * which the next touch down, a failure or a reset stops. Touches count only while the state is
 * possible.
 */
#include "platform/ui/touches/TapGestureRecognizer.h"

#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/views/ViewTreeWriter.h"

namespace platform {

void TapGestureRecognizer::writeFields(ViewTreeWriter& fields) const {
  GestureRecognizer::writeFields(fields);
  fields.setInteger("taps", tapsRequired_);
}

void TapGestureRecognizer::touchBegan(const Touch& touch) {
  if (state() != State::possible || isWaitingForFailures()) return;
  if (touch_) {
    fail();
    return;
  }
  // Stopped at touch down, so the interval limits the gap between taps, not how long the finger
  // then stays down.
  if (nextTapTimer_) {
    nextTapTimer_->invalidate();
    nextTapTimer_.reset();
  }
  touch_ = touch.identifier;
  downInRoot_ = touch.locationInRoot;
  setLocationInRoot(touch.locationInRoot);
}

void TapGestureRecognizer::touchMoved(const Touch& touch) {
  if (!isOwnTouch(touch)) return;
  setLocationInRoot(touch.locationInRoot);
  if (movedTooFar(touch)) fail();
}

void TapGestureRecognizer::touchEnded(const Touch& touch) {
  if (!isOwnTouch(touch)) return;
  setLocationInRoot(touch.locationInRoot);
  if (movedTooFar(touch)) {
    fail();
    return;
  }
  touch_.reset();
  // With two taps required, the first lift makes 1 and arms the timer below; the second makes 2
  // and ends the gesture.
  if (++taps_ >= tapsRequired_) {
    setState(State::ended);
    return;
  }
  nextTapTimer_ = Timer::scheduled<GestureRecognizer>(
      RunLoop::main(), kMultipleTapInterval, false, weak_from_this(),
      [](GestureRecognizer& self) { static_cast<TapGestureRecognizer&>(self).nextTapTimedOut(); });
}

void TapGestureRecognizer::touchCancelled(const Touch& touch) {
  if (isOwnTouch(touch)) fail();
}

bool TapGestureRecognizer::isOwnTouch(const Touch& touch) const {
  // Between taps `touch_` is empty, which equals no identifier, so stray events change nothing.
  return state() == State::possible && !isWaitingForFailures() && touch_ == touch.identifier;
}

bool TapGestureRecognizer::movedTooFar(const Touch& touch) const {
  return std::hypot(touch.locationInRoot.x - downInRoot_.x,
                    touch.locationInRoot.y - downInRoot_.y) > kAllowableMovement;
}

void TapGestureRecognizer::fail() {
  if (nextTapTimer_) {
    nextTapTimer_->invalidate();
    nextTapTimer_.reset();
  }
  setState(State::failed);
}

void TapGestureRecognizer::nextTapTimedOut() {
  nextTapTimer_.reset();
  if (state() != State::possible) return;
  if (!isViewInTouchedTree()) {
    abandon();
    return;
  }
  setState(State::failed);
}

void TapGestureRecognizer::touchBeganElsewhere(const Touch&) {
  // A single tap needs no other finger to keep away: two thumbs type at once.
  if (tapsRequired_ < 2 || state() != State::possible || isWaitingForFailures()) return;
  if (touch_ || taps_ > 0) fail();
}

void TapGestureRecognizer::reset() {
  touch_.reset();
  taps_ = 0;
  if (nextTapTimer_) {
    nextTapTimer_->invalidate();
    nextTapTimer_.reset();
  }
}

}  // namespace platform

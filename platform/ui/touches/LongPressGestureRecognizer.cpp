/*
 * Turns one finger's events and a timer into gesture states. A touch down stores the finger and
 * starts the timer; if it fires while the state is still possible, the gesture begins, and later
 * moves and the lift report changed and ended. Before that, a move too far, a lift or a cancel
 * goes through fail(), which stops the timer. touch_ is kept until reset(), so another finger
 * cannot take over halfway.
 */
#include "platform/ui/touches/LongPressGestureRecognizer.h"

#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/views/ViewTreeWriter.h"

namespace platform {

void LongPressGestureRecognizer::writeFields(ViewTreeWriter& fields) const {
  GestureRecognizer::writeFields(fields);
  fields.setNumber("minimumPressDuration", minimumPressDuration_);
}

void LongPressGestureRecognizer::touchBegan(const Touch& touch) {
  if (state() != State::possible || touch_ || isWaitingForFailures()) return;
  touch_ = touch.identifier;
  downInRoot_ = touch.locationInRoot;
  setLocationInRoot(touch.locationInRoot);
  pressTimer_ = Timer::scheduled<GestureRecognizer>(
      RunLoop::main(), minimumPressDuration_, false, weak_from_this(),
      [](GestureRecognizer& self) { static_cast<LongPressGestureRecognizer&>(self).pressHeld(); });
}

void LongPressGestureRecognizer::touchMoved(const Touch& touch) {
  if (!isOwnTouch(touch)) return;
  setLocationInRoot(touch.locationInRoot);
  // Distance counts only before the press begins. With the default of 10, a move by (6, 8) is
  // exactly 10 and still passes.
  if (state() != State::possible) {
    setState(State::changed);
  } else if (std::hypot(touch.locationInRoot.x - downInRoot_.x,
                        touch.locationInRoot.y - downInRoot_.y) > allowableMovement_) {
    fail();
  }
}

void LongPressGestureRecognizer::touchEnded(const Touch& touch) {
  if (!isOwnTouch(touch)) return;
  setLocationInRoot(touch.locationInRoot);
  if (state() != State::possible) {
    setState(State::ended);
  } else {
    fail();
  }
}

void LongPressGestureRecognizer::touchCancelled(const Touch& touch) {
  if (!isOwnTouch(touch)) return;
  if (state() != State::possible) {
    setState(State::cancelled);
  } else {
    fail();
  }
}

bool LongPressGestureRecognizer::isOwnTouch(const Touch& touch) const {
  // The state check drops later events of a finger whose gesture is already over, as touch_ still
  // names it.
  const State s = state();
  return touch_ == touch.identifier &&
         (s == State::possible || s == State::began || s == State::changed);
}

void LongPressGestureRecognizer::fail() {
  if (pressTimer_) {
    pressTimer_->invalidate();
    pressTimer_.reset();
  }
  setState(State::failed);
}

void LongPressGestureRecognizer::pressHeld() {
  pressTimer_.reset();
  if (state() != State::possible || !touch_ || isWaitingForFailures()) return;
  // The view may have left the tree while the finger was held; the gesture is then dropped without
  // beginning.
  if (!isViewInTouchedTree()) {
    abandon();
    return;
  }
  setState(State::began);
}

void LongPressGestureRecognizer::reset() {
  touch_.reset();
  if (pressTimer_) {
    pressTimer_->invalidate();
    pressTimer_.reset();
  }
}

}  // namespace platform

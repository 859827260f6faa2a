#include "device/serve/PictureSchedule.h"

#include <algorithm>

namespace device {

void PictureSchedule::changed() {
  const double now = clock_.now().sinceReferenceDate;
  if (!owedSince_) owedSince_ = now;
  lastActivity_ = now;
}

void PictureSchedule::ran(Request request) {
  lastActivity_ = clock_.now().sinceReferenceDate;
  lastWasTouchDown_ = request == Request::touchDown;
}

void PictureSchedule::drawn() {
  owedSince_.reset();
  lastWasTouchDown_ = false;
}

double PictureSchedule::sinceLastActivity() const {
  if (!lastActivity_) return kSettle;
  return clock_.now().sinceReferenceDate - *lastActivity_;
}

bool PictureSchedule::settled() const {
  const double since = sinceLastActivity();
  // A wall clock set back would otherwise hold the picture until it caught up.
  return since < 0 || since >= kSettle;
}

PictureSchedule::Next PictureSchedule::next(std::optional<Request> front, bool shown,
                                            bool asked) const {
  if (front == Request::touchDown) return Next::request;
  if (!owedSince_ || !shown) return front ? Next::request : Next::wait;
  const double owedFor = clock_.now().sinceReferenceDate - *owedSince_;
  const bool overdue = owedFor < 0 || owedFor >= kLongestDeferral;
  const bool due = asked || overdue;
  if (due && (lastWasTouchDown_ || settled())) return Next::picture;
  // Events the keyboard keeps sending by itself hold the picture back no longer than touches do.
  if (!front) return settled() || overdue ? Next::picture : Next::wait;
  // Other requests go ahead of a picture that is not due, or while a touch-down may still follow
  // the lift just answered.
  return Next::request;
}

double PictureSchedule::waitSeconds(double idle) const {
  if (!owedSince_) return idle;
  const double since = sinceLastActivity();
  if (since < 0) return 0;
  const double left = kSettle - since;
  return std::clamp(left, 0.0, std::min(idle, kSettle));
}

}  // namespace device

#pragma once

#include <optional>

#include "platform/foundation/Clock.h"

namespace device {

// When the served keyboard's worker draws the picture it owes, against the requests waiting for
// it. Drawing holds the keyboard for about 10 ms, and a touch that arrives meanwhile waits that
// long; taps sent back to back arrive a fraction of a millisecond after the touch before them was
// answered, so a picture drawn the moment a lift is answered held up nearly every touch-down.
//
// - A touch-down never waits behind a picture: it goes first however long one was owed.
// - After a touch-down, the picture is drawn at once when it is due (a page waits for it, or it
//   was owed for `kLongestDeferral`), so it takes the lift's turn, never the next down's.
// - Otherwise the picture waits until `kSettle` has passed since the last request or change, so
//   a touch-down that follows a lift at once goes first. Other requests go before a picture only
//   while it is not due.
// So a page waiting for the picture gets one drawn after every touch answered before it, within a
// settle time or one touch-down, and a picture owed is never held back for longer than
// `kLongestDeferral` plus one request, however fast touches come.
class PictureSchedule {
 public:
  // Nothing a person sees waits this long: a lift's picture comes this much later.
  static constexpr double kSettle = 0.003;
  static constexpr double kLongestDeferral = 0.1;

  enum class Request { touchDown, other };
  enum class Next { request, picture, wait };

  explicit PictureSchedule(const platform::Clock& clock) : clock_(clock) {}

  // The keyboard's view may no longer be the picture's (a request or an event changed it).
  void changed();
  // A request was carried out.
  void ran(Request request);
  void drawn();
  bool owed() const { return owedSince_.has_value(); }

  // What the worker does next, given the first request in line (none when none waits), whether
  // the keyboard is shown (a hidden one is not drawn) and whether a page waits for the picture.
  // `wait` means waiting for the keyboard's events or a request for at most `waitSeconds`.
  Next next(std::optional<Request> front, bool shown, bool asked) const;
  // How long the worker may wait before `next` could say `picture`; `idle` when nothing is owed.
  double waitSeconds(double idle) const;

 private:
  double sinceLastActivity() const;
  bool settled() const;

  const platform::Clock& clock_;
  std::optional<double> owedSince_;
  std::optional<double> lastActivity_;
  bool lastWasTouchDown_ = false;
};

}  // namespace device

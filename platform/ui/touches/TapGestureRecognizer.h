#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ui/views/GestureRecognizer.h"

namespace platform {

class Timer;

// Recognises a number of taps in a row at about the same place. A tap is a touch down and a lift
// within kAllowableMovement of where it went down; the next tap must go down within
// kMultipleTapInterval of the previous lift, else the gesture fails. The taps are those of one
// finger: a second finger down at the same time fails it, and so does a touch anywhere else from
// the first tap on (two taps with another key touched between are no double tap, so what waits for
// this one to fail acts at once, before that touch does). Each tap is judged by its own place;
// taps in a row need only land on the view.
class TapGestureRecognizer : public GestureRecognizer {
 public:
  static constexpr double kAllowableMovement = 10;
  static constexpr double kMultipleTapInterval = 0.35;

  using GestureRecognizer::GestureRecognizer;

  std::string_view kind() const override { return "tap"; }
  void writeFields(ViewTreeWriter& fields) const override;

  int numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps; }

  void touchBegan(const Touch& touch) override;
  void touchMoved(const Touch& touch) override;
  void touchEnded(const Touch& touch) override;
  void touchCancelled(const Touch& touch) override;

 protected:
  void reset() override;
  void touchBeganElsewhere(const Touch& touch) override;

 private:
  bool isOwnTouch(const Touch& touch) const;
  bool movedTooFar(const Touch& touch) const;
  void fail();
  void nextTapTimedOut();

  int tapsRequired_ = 1;
  std::optional<std::uint64_t> touch_;
  Point downInRoot_;
  int taps_ = 0;
  // Fails the gesture when the next tap does not come in time.
  std::shared_ptr<Timer> nextTapTimer_;
};

}  // namespace platform

#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace platform {

// Recognises a number of taps in a row at about the same place. A tap is a touch down and a lift
// within kAllowableMovement of where it went down; the next tap must go down within
// kMultipleTapInterval of the previous lift, else the gesture fails.
class TapGestureRecognizer : public GestureRecognizer {
 public:
  static constexpr double kAllowableMovement = 10;
  static constexpr double kMultipleTapInterval = 0.35;

  using GestureRecognizer::GestureRecognizer;

  std::string_view kind() const override { return "tap"; }

  int numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps; }

  void touchBegan(const Touch& touch) override;
  void touchMoved(const Touch& touch) override;
  void touchEnded(const Touch& touch) override;
  void touchCancelled(const Touch& touch) override;

 private:
  int tapsRequired_ = 1;
};

}  // namespace platform

#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/ui/views/GestureRecognizer.h"

namespace platform {

class Timer;

// Recognises a finger held down for at least `minimumPressDuration` without moving more than
// `allowableMovement` first: it then begins, reports every movement as changed, and ends when the
// finger lifts (cancelled if the system takes the touch). Lifting or moving too far before the
// duration is up fails it. It follows the first finger that lands; others are ignored. The
// duration is timed on RunLoop::main().
class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;

  std::string_view kind() const override { return "longPress"; }
  void writeFields(ViewTreeWriter& fields) const override;

  double minimumPressDuration() const { return minimumPressDuration_; }
  void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
  double allowableMovement() const { return allowableMovement_; }
  void setAllowableMovement(double points) { allowableMovement_ = points; }

  void touchBegan(const Touch& touch) override;
  void touchMoved(const Touch& touch) override;
  void touchEnded(const Touch& touch) override;
  void touchCancelled(const Touch& touch) override;

 protected:
  void reset() override;

 private:
  bool isOwnTouch(const Touch& touch) const;
  void fail();
  void pressHeld();

  double minimumPressDuration_ = 0.5;
  double allowableMovement_ = 10;
  std::optional<std::uint64_t> touch_;
  Point downInRoot_;
  std::shared_ptr<Timer> pressTimer_;
};

}  // namespace platform

#pragma once

#include <atomic>

#include "platform/foundation/Date.h"

namespace platform {

// The one way to ask for the current moment, so tests can hold time still and move it by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date now() const = 0;

  // The wall clock. Lives for the whole process.
  static Clock& system();
};

class SystemClock final : public Clock {
 public:
  Date now() const override;
};

// Time stands still until a test moves it. Safe to read from several threads.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Date start = Date{}) : now_(start.sinceReferenceDate) {}

  Date now() const override { return Date{now_.load()}; }
  void advance(double seconds) { now_.store(now_.load() + seconds); }
  void set(Date date) { now_.store(date.sinceReferenceDate); }

 private:
  std::atomic<double> now_;
};

}  // namespace platform

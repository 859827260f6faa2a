#pragma once

#include "platform/foundation/RunLoop.h"

namespace platform {

// The queue whose blocks run on the main thread: a view of a run loop (the process's main one,
// or one a test hands in), so its blocks interleave with that loop's timers in time order.
class MainQueue {
 public:
  explicit MainQueue(RunLoop& loop) : loop_(&loop) {}

  // The queue on `RunLoop::main()`, as installed at the time of the call.
  static MainQueue main() { return MainQueue(RunLoop::main()); }

  // Safe from any thread.
  void async(RunLoop::Block block) const;
  // Runs `block` once `seconds` have passed on the loop's clock.
  void asyncAfter(double seconds, RunLoop::Block block) const;
  // A place for the block that work sent off the main thread will hand back (see RunLoop). Taken
  // before the work leaves.
  RunLoop::Reservation reserve() const { return loop_->reserve(); }

  RunLoop& runLoop() const { return *loop_; }

 private:
  RunLoop* loop_;
};

}  // namespace platform

#pragma once

#include <functional>
#include <string>

#include "platform/foundation/WorkerPool.h"

namespace platform {

// A concurrent queue: a small pool of threads takes blocks in the order given and runs them side
// by side. Work that must end on the main thread hands its result to the MainQueue.
class GlobalQueue {
 public:
  GlobalQueue(std::string label, int threads) : label_(std::move(label)), pool_(threads) {}

  // The process's queue for work the user is waiting on. Two threads: enough to keep a store read
  // from waiting behind thumbnail decoding, without competing with the main thread.
  static GlobalQueue& userInitiated();

  const std::string& label() const { return label_; }

  // Safe from any thread, including from a block on this queue. Queued work finishes before the
  // queue is destroyed.
  void async(std::function<void()> block) { pool_.async(std::move(block)); }

 private:
  std::string label_;
  WorkerPool pool_;
};

}  // namespace platform

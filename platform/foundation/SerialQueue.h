#pragma once

#include <functional>
#include <string>

#include "platform/foundation/WorkerPool.h"

namespace platform {

// Runs blocks one at a time, in the order they were given, on a thread of its own.
class SerialQueue {
 public:
  explicit SerialQueue(std::string label) : label_(std::move(label)), pool_(1) {}

  const std::string& label() const { return label_; }

  // Runs `block` on the queue and waits for it. Calling this from a block already running on this
  // queue would wait forever, so it stops the process with a message instead.
  void sync(const std::function<void()>& block);
  // Queued blocks still run when the queue is destroyed.
  void async(std::function<void()> block) { pool_.async(std::move(block)); }

  // True on the queue's own thread.
  bool isCurrent() const { return pool_.isCurrent(); }

 private:
  std::string label_;
  WorkerPool pool_;
};

}  // namespace platform

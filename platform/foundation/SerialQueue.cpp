/*
 * Builds a blocking call out of the queue's async by waiting on a flag that the queued block sets.
 */
#include "platform/foundation/SerialQueue.h"

#include <condition_variable>
#include <mutex>

#include "platform/foundation/FatalError.h"

namespace platform {

void SerialQueue::sync(const std::function<void()>& block) {
  if (isCurrent()) fatalError("sync on queue '" + label_ + "' from a block already running on it");
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  bool done = false;
  async([&] {
    block();
    // Notifying under the lock keeps the waiter from returning and destroying these locals
    // mid-call.
    std::lock_guard lock(doneMutex);
    done = true;
    doneSignal.notify_one();
  });
  std::unique_lock lock(doneMutex);
  doneSignal.wait(lock, [&] { return done; });
}

}  // namespace platform

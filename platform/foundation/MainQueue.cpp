/*
 * Hands blocks to the run loop, turning a delay into a date on that loop's own clock.
 */
#include "platform/foundation/MainQueue.h"

#include <utility>

namespace platform {

void MainQueue::async(RunLoop::Block block) const {
  loop_->post(std::move(block));
}

void MainQueue::asyncAfter(double seconds, RunLoop::Block block) const {
  loop_->schedule(Date{loop_->now().sinceReferenceDate + seconds}, std::move(block));
}

}  // namespace platform

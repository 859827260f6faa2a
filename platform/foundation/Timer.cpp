#include "platform/foundation/Timer.h"

#include <algorithm>
#include <cmath>

namespace platform {

std::shared_ptr<Timer> Timer::scheduled(RunLoop& loop, double interval, bool repeats, Block block) {
  std::shared_ptr<Timer> timer(new Timer(loop, interval, repeats, std::move(block)));
  timer->scheduleFiring(1);
  return timer;
}

Timer::Timer(RunLoop& loop, double interval, bool repeats, Block block)
    : loop_(loop),
      interval_(repeats ? std::max(interval, kMinimumRepeatInterval) : std::max(interval, 0.0)),
      repeats_(repeats),
      start_(loop.now().sinceReferenceDate),
      block_(std::move(block)) {}

void Timer::scheduleFiring(std::uint64_t firing) {
  const Date due{start_ + static_cast<double>(firing) * interval_};
  // Held across the call so a firing on the loop's thread cannot see the previous ticket.
  std::lock_guard lock(mutex_);
  // The loop's block holds the timer, which is what keeps a scheduled timer alive.
  ticket_ = loop_.schedule(due, [self = shared_from_this()] { self->fire(); });
  firing_ = firing;
}

void Timer::fire() {
  Block running;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    // Moved out so that invalidating from inside the block cannot destroy the block mid-call.
    running = std::move(block_);
  }
  running(*this);

  std::uint64_t next = 0;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    if (!repeats_) {
      valid_ = false;
      return;
    }
    block_ = std::move(running);
    // The next firing on the original schedule that is still ahead of the clock: a loop that fell
    // behind skips the missed ones instead of firing them in a burst.
    const double now = loop_.now().sinceReferenceDate;
    next = firing_ + 1;
    const double behind = now - (start_ + static_cast<double>(next) * interval_);
    if (behind >= 0) next += static_cast<std::uint64_t>(std::floor(behind / interval_)) + 1;
  }
  scheduleFiring(next);
}

void Timer::invalidate() {
  RunLoop::Ticket ticket;
  Block dropped;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    valid_ = false;
    ticket = ticket_;
    dropped = std::move(block_);
  }
  loop_.cancel(ticket);
}

bool Timer::isValid() const {
  std::lock_guard lock(mutex_);
  return valid_;
}

Date Timer::fireDate() const {
  std::lock_guard lock(mutex_);
  return Date{start_ + static_cast<double>(firing_) * interval_};
}

}  // namespace platform

/*
 * Shares a fixed number of bytes among reservations, with a line for those that must wait.
 * Releasing bytes, or cancelling the first waiter, admits others from the front. One mutex guards
 * the count, the line and the tickets; callbacks are collected under it and run after it is let
 * go, so they may call back into the budget.
 */
#include "device/serve/BodyBudget.h"

#include <algorithm>
#include <utility>

namespace device {

BodyBudget::BodyBudget(std::uint64_t capacity) : capacity_(capacity) {}

BodyBudget::Reservation BodyBudget::reserve(std::uint64_t bytes, Granted granted) {
  // Queued, such a request would block the line forever.
  if (bytes > capacity_) return {Outcome::neverFits, 0};
  const std::lock_guard lock(mutex_);
  // reserved_ never exceeds capacity_, so this subtraction cannot wrap, as adding `bytes` could.
  if (line_.empty() && bytes <= capacity_ - reserved_) {
    reserved_ += bytes;
    return {Outcome::taken, 0};
  }
  const std::uint64_t ticket = nextTicket_++;
  line_.push_back(Waiter{ticket, bytes, std::move(granted)});
  return {Outcome::waiting, ticket};
}

bool BodyBudget::cancel(std::uint64_t ticket) {
  std::deque<Granted> granted;
  {
    const std::lock_guard lock(mutex_);
    const auto waiter = std::find_if(line_.begin(), line_.end(),
                                     [&](const Waiter& w) { return w.ticket == ticket; });
    if (waiter == line_.end()) return false;
    const bool wasFirst = waiter == line_.begin();
    line_.erase(waiter);
    // The one that left may have been all that held the next ones back.
    if (wasFirst) granted = admitWaiters();
  }
  run(std::move(granted));
  return true;
}

void BodyBudget::release(std::uint64_t bytes) {
  std::deque<Granted> granted;
  {
    const std::lock_guard lock(mutex_);
    reserved_ -= std::min(bytes, reserved_);
    granted = admitWaiters();
  }
  run(std::move(granted));
}

void BodyBudget::dropWaiters() {
  std::deque<Waiter> dropped;
  {
    const std::lock_guard lock(mutex_);
    // The callbacks are destroyed after the lock is released, when `dropped` goes out of scope.
    dropped.swap(line_);
  }
}

std::uint64_t BodyBudget::reserved() const {
  const std::lock_guard lock(mutex_);
  return reserved_;
}

std::size_t BodyBudget::waiting() const {
  const std::lock_guard lock(mutex_);
  return line_.size();
}

std::deque<BodyBudget::Granted> BodyBudget::admitWaiters() {
  std::deque<Granted> granted;
  // Stops at the first that does not fit: with 40 bytes free, waiters of 50 and 10 both stay.
  while (!line_.empty() && line_.front().bytes <= capacity_ - reserved_) {
    reserved_ += line_.front().bytes;
    granted.push_back(std::move(line_.front().granted));
    line_.pop_front();
  }
  return granted;
}

void BodyBudget::run(std::deque<Granted> granted) {
  for (auto& callback : granted) {
    if (callback) callback();
  }
}

}  // namespace device

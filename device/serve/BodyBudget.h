#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace device {

// The bytes that request bodies may hold together across every connection, from when one starts
// to be read until its handler is done with it. A body that does not fit waits in line; those
// first in line are let in first, so a large body is never starved by a run of small ones.
// Safe from any thread.
class BodyBudget {
 public:
  // Called once the bytes are taken for a waiter, on the thread whose release or cancel made room,
  // outside the budget's lock.
  using Granted = std::function<void()>;

  enum class Outcome { taken, waiting, neverFits };
  struct Reservation {
    Outcome outcome = Outcome::neverFits;
    // For a waiter, what `cancel` takes.
    std::uint64_t ticket = 0;
  };

  explicit BodyBudget(std::uint64_t capacity);

  // Takes `bytes` now when they fit and no one waits; otherwise, unless they exceed the whole
  // capacity, queues `granted`.
  Reservation reserve(std::uint64_t bytes, Granted granted);
  // Gives up waiting: true when the ticket was still waiting (nothing is held for it); false when
  // its bytes were already taken (its `granted` has run or is running, and the caller holds them).
  bool cancel(std::uint64_t ticket);
  void release(std::uint64_t bytes);
  // Lets every waiter go without its bytes and without a call, as its server goes: nothing it
  // would call may be there to take it.
  void dropWaiters();

  std::uint64_t capacity() const { return capacity_; }
  std::uint64_t reserved() const;
  std::size_t waiting() const;

 private:
  struct Waiter {
    std::uint64_t ticket;
    std::uint64_t bytes;
    Granted granted;
  };
  // Takes what the waiters at the front of the line need, while it fits; their callbacks, to run
  // once the lock is let go.
  std::deque<Granted> admitWaiters();
  static void run(std::deque<Granted> granted);

  const std::uint64_t capacity_;
  mutable std::mutex mutex_;
  std::uint64_t reserved_ = 0;
  std::uint64_t nextTicket_ = 1;
  std::deque<Waiter> line_;
};

}  // namespace device

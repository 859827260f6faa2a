#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "platform/foundation/PerEnvironment.h"

namespace platform {

namespace {

// Due times are sums of decimal intervals, which rarely land on exactly the double a caller asks
// to run until; a microsecond early is invisible, while missing a tick by a whole interval is not.
constexpr double kFireSlack = 1e-6;

// Longer waits are split up; a deadline years away must not overflow the condition variable.
constexpr double kLongestWait = 3600;

std::atomic<RunLoop*> installedMain{nullptr};

}  // namespace

RunLoop::RunLoop(Clock& clock) : clock_(clock) {}

RunLoop::RunLoop(ManualClock& clock) : clock_(clock), manualClock_(&clock) {}

RunLoop::~RunLoop() {
  // A test that forgets to take its loop back out must not leave the main loop dangling.
  RunLoop* self = this;
  installedMain.compare_exchange_strong(self, nullptr);
}

RunLoop& RunLoop::main() {
  if (RunLoop* loop = installedMain.load()) return *loop;
  // Never destroyed: timers may still be scheduled from other threads while the process exits.
  static auto* loops = new PerEnvironment<RunLoop>(
      [](const Environment& environment) { return std::make_unique<RunLoop>(*environment.clock); });
  return loops->get();
}

void RunLoop::setMain(RunLoop* loop) {
  installedMain.store(loop);
}

RunLoop::Ticket RunLoop::schedule(Date due, Block block) {
  Ticket ticket;
  {
    std::lock_guard lock(mutex_);
    ticket = Ticket{due.sinceReferenceDate, nextSequence_++};
    blocks_.emplace(ticket, std::move(block));
  }
  wake_.notify_all();
  return ticket;
}

void RunLoop::cancel(const Ticket& ticket) {
  decltype(blocks_)::node_type dropped;
  std::lock_guard lock(mutex_);
  dropped = blocks_.extract(ticket);
  // `dropped` is declared first so it is destroyed after the lock is released: a block's captures
  // may schedule or cancel on this loop from their destructors.
}

std::optional<Date> RunLoop::nextDueDate() const {
  std::lock_guard lock(mutex_);
  if (blocks_.empty()) return std::nullopt;
  return Date{blocks_.begin()->first.due};
}

std::optional<std::pair<RunLoop::Ticket, RunLoop::Block>> RunLoop::takeDue(double limit) {
  std::lock_guard lock(mutex_);
  if (blocks_.empty() || blocks_.begin()->first.due > limit + kFireSlack) return std::nullopt;
  auto node = blocks_.extract(blocks_.begin());
  return std::pair{node.key(), std::move(node.mapped())};
}

void RunLoop::run() {
  runRealTime(std::nullopt);
}

void RunLoop::runUntil(Date until) {
  if (manualClock_ != nullptr) {
    runManual(until);
  } else {
    runRealTime(until);
  }
}

void RunLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
}

void RunLoop::runManual(Date until) {
  while (auto next = takeDue(until.sinceReferenceDate)) {
    // A block that itself moved the clock on (a slow block, in a test) leaves the loop behind
    // schedule; time is never wound back for the blocks that are late.
    if (next->first.due > manualClock_->now().sinceReferenceDate) {
      manualClock_->set(Date{next->first.due});
    }
    next->second();
  }
  if (manualClock_->now() < until) manualClock_->set(until);
}

void RunLoop::runRealTime(std::optional<Date> until) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopRequested_) {
      stopRequested_ = false;
      return;
    }
    const double now = clock_.now().sinceReferenceDate;
    if (!blocks_.empty() && blocks_.begin()->first.due <= now + kFireSlack) {
      auto node = blocks_.extract(blocks_.begin());
      lock.unlock();
      node.mapped()();
      node = {};  // the block's captures go before the lock is taken again
      lock.lock();
      continue;
    }
    if (until && now >= until->sinceReferenceDate) return;

    std::optional<double> wakeAt;
    if (!blocks_.empty()) wakeAt = blocks_.begin()->first.due;
    if (until) {
      wakeAt = std::min(wakeAt.value_or(until->sinceReferenceDate), until->sinceReferenceDate);
    }
    if (wakeAt) {
      wake_.wait_for(lock, std::chrono::duration<double>(std::min(*wakeAt - now, kLongestWait)));
    } else {
      wake_.wait(lock);
    }
  }
}

}  // namespace platform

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

struct RunLoop::Reservation::Place {
  Place(RunLoop& owner, Ticket kept) : loop(owner), ticket(kept) {}
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place() {
    if (!closed.exchange(true)) loop.closePlace(ticket, nullptr);
  }

  RunLoop& loop;
  const Ticket ticket;
  std::atomic<bool> closed{false};
};

void RunLoop::Reservation::fill(Block block) const {
  if (place_ && !place_->closed.exchange(true)) place_->loop.closePlace(place_->ticket, &block);
}

RunLoop::RunLoop(Clock& clock) : clock_(clock) {}

RunLoop::RunLoop(ManualClock& clock) : clock_(clock), manualClock_(&clock) {}

RunLoop::~RunLoop() {
  {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return openPlaces_ == 0; });
  }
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

RunLoop::Reservation RunLoop::reserve() {
  std::lock_guard lock(mutex_);
  const Ticket ticket{clock_.now().sinceReferenceDate, nextSequence_++};
  ++openPlaces_;
  return Reservation(std::make_shared<Reservation::Place>(*this, ticket));
}

void RunLoop::closePlace(const Ticket& ticket, Block* block) {
  {
    std::lock_guard lock(mutex_);
    if (block != nullptr) blocks_.emplace(ticket, std::move(*block));
    --openPlaces_;
  }
  wake_.notify_all();
}

bool RunLoop::idleLocked() const {
  if (openPlaces_ > 0 || running_ > 0) return false;
  return blocks_.empty() ||
         blocks_.begin()->first.due > clock_.now().sinceReferenceDate + kFireSlack;
}

bool RunLoop::waitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, timeout, [&] { return idleLocked(); });
}

void RunLoop::finished() {
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  wake_.notify_all();
}

std::optional<Date> RunLoop::nextDueDate() const {
  std::lock_guard lock(mutex_);
  if (blocks_.empty()) return std::nullopt;
  return Date{blocks_.begin()->first.due};
}

std::optional<std::pair<RunLoop::Ticket, RunLoop::Block>> RunLoop::takeDue(double limit) {
  std::unique_lock lock(mutex_);
  // An open place was kept at a moment already reached, so whatever fills it comes first.
  wake_.wait(lock, [&] { return openPlaces_ == 0; });
  if (blocks_.empty() || blocks_.begin()->first.due > limit + kFireSlack) return std::nullopt;
  auto node = blocks_.extract(blocks_.begin());
  ++running_;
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

void RunLoop::setBeforeWaiting(Block observer) {
  std::lock_guard lock(mutex_);
  beforeWaiting_ = std::make_shared<Block>(std::move(observer));
}

void RunLoop::runBeforeWaiting(std::unique_lock<std::mutex>& lock) {
  // Counted as running, so whoever waits for the loop to go idle waits for it too.
  const std::shared_ptr<Block> observer = beforeWaiting_;
  ++running_;
  lock.unlock();
  if (*observer) (*observer)();
  lock.lock();
  --running_;
  wake_.notify_all();
}

void RunLoop::runManual(Date until) {
  bool ran = false;
  while (auto next = takeDue(until.sinceReferenceDate)) {
    ran = true;
    // A block that itself moved the clock on (a slow block, in a test) leaves the loop behind
    // schedule; time is never wound back for the blocks that are late.
    if (next->first.due > manualClock_->now().sinceReferenceDate) {
      manualClock_->set(Date{next->first.due});
    }
    next->second();
    next.reset();
    finished();
  }
  if (ran) {
    std::unique_lock lock(mutex_);
    if (beforeWaiting_) runBeforeWaiting(lock);
  }
  if (manualClock_->now() < until) manualClock_->set(until);
}

void RunLoop::runRealTime(std::optional<Date> until) {
  std::unique_lock lock(mutex_);
  bool ranSinceWait = false;
  for (;;) {
    if (stopRequested_) {
      stopRequested_ = false;
      return;
    }
    const double now = clock_.now().sinceReferenceDate;
    if (!blocks_.empty() && blocks_.begin()->first.due <= now + kFireSlack) {
      auto node = blocks_.extract(blocks_.begin());
      ++running_;
      lock.unlock();
      node.mapped()();
      node = {};  // the block's captures go before the lock is taken again
      lock.lock();
      --running_;
      ranSinceWait = true;
      wake_.notify_all();
      continue;
    }
    if (ranSinceWait && beforeWaiting_) {
      ranSinceWait = false;
      runBeforeWaiting(lock);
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

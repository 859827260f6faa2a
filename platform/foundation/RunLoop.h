#pragma once

#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"

namespace platform {

// A thread's loop of timed work: blocks wait here, ordered by the time they are due (blocks due at
// the same time keep the order they were given in), and run one at a time on the thread that runs
// the loop. Any thread may give it work.
//
// On a ManualClock time passes only when the loop is told to get somewhere (`runUntil`,
// `advance`): it then fires what is due by that moment, in time order, moving the clock to each
// block's due time first, so a block sees the moment it was meant for and work it schedules
// inside the window runs too. On any other clock `run` waits in real time.
class RunLoop {
 public:
  using Block = std::function<void()>;

  // Names one scheduled block so it can be taken back before it runs.
  struct Ticket {
    double due = 0;
    std::uint64_t sequence = 0;
    friend auto operator<=>(const Ticket&, const Ticket&) = default;
  };

  // A kept place for one block. Copies share the place; it closes when a block is given, or when
  // the last copy goes without one. Safe from any thread; the work that holds it must never wait
  // for the loop itself, which may be waiting for the place.
  class Reservation {
   public:
    // Puts `block` in the kept place. Only the first block given counts.
    void fill(Block block) const;

   private:
    friend class RunLoop;
    struct Place;
    explicit Reservation(std::shared_ptr<Place> place) : place_(std::move(place)) {}
    std::shared_ptr<Place> place_;
  };

  // Waits in real time on `clock`.
  explicit RunLoop(Clock& clock);
  // Time moves only when the loop is told to move it (see `runUntil`).
  explicit RunLoop(ManualClock& clock);
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;
  // Waits for open places to close first: the threads holding them would write into the loop.
  ~RunLoop();

  // The process's main loop: the one installed with `setMain`, else the installed environment's,
  // on its clock.
  static RunLoop& main();
  // Makes `loop` the main loop until the next call; nullptr goes back to the environment's loop.
  // The caller keeps `loop` alive while it is installed.
  static void setMain(RunLoop* loop);

  const Clock& clock() const { return clock_; }
  Date now() const { return clock_.now(); }

  // Both are safe from any thread, and wake a loop that is waiting in `run`.
  Ticket schedule(Date due, Block block);
  Ticket post(Block block) { return schedule(now(), std::move(block)); }
  // Drops the block if it has not started yet; a no-op otherwise.
  void cancel(const Ticket& ticket);
  // Keeps a place at now, after everything scheduled so far for now. Safe from any thread.
  Reservation reserve();

  // From another thread: waits until no block is running, none is due by now and no place is open,
  // or until `timeout` has passed. True when the loop went idle.
  bool waitUntilIdle(std::chrono::milliseconds timeout);

  // The due time of the earliest waiting block, if any.
  std::optional<Date> nextDueDate() const;

  // `observer` runs on the loop's thread whenever the loop has run what was due and is about to
  // wait (with a ManualClock: once a `runUntil` that ran anything is done), never when nothing ran;
  // an empty one removes it. It counts as work for `waitUntilIdle`.
  void setBeforeWaiting(Block observer);

  // Runs until `stop`. Returns at once, without running anything, if `stop` came first.
  void run();
  // With a ManualClock: runs everything due by `until` and leaves the clock at `until` (never
  // earlier than it was). With a real clock: runs in real time until `until` or `stop`.
  void runUntil(Date until);
  void advance(double seconds) { runUntil(Date{now().sinceReferenceDate + seconds}); }
  // Safe from any thread, including from a block on the loop.
  void stop();

 private:
  void runManual(Date until);
  void runRealTime(std::optional<Date> until);
  // Removes and returns the earliest block if it is due by `limit`, once no place is open; the
  // caller runs it and then calls `finished`.
  std::optional<std::pair<Ticket, Block>> takeDue(double limit);
  void finished();
  bool idleLocked() const;
  void closePlace(const Ticket& ticket, Block* block);
  void runBeforeWaiting(std::unique_lock<std::mutex>& lock);

  Clock& clock_;
  ManualClock* manualClock_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Ticket, Block> blocks_;
  std::uint64_t nextSequence_ = 0;
  bool stopRequested_ = false;
  int openPlaces_ = 0;
  int running_ = 0;
  // Shared, so one being replaced from its own call stays alive until it returns.
  std::shared_ptr<Block> beforeWaiting_;
};

}  // namespace platform

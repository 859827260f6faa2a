#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

#include "platform/foundation/Date.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

// A block a run loop fires once after `interval` seconds, or every `interval` seconds until
// invalidated. The loop keeps a scheduled timer alive, so dropping every other reference to it
// does not stop it; only `invalidate` (or a one-shot firing) does.
//
// A repeating timer keeps to the schedule it was started on: a late or slow firing does not push
// the later ones back, and a loop that fell several intervals behind fires it once, not once per
// missed interval.
//
// Meant to be used on the loop's thread; `invalidate` is also safe from another thread. The loop
// must outlive calls to `invalidate`.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Block = std::function<void(Timer&)>;

  // Shortest interval a repeating timer keeps, so a zero or negative one cannot spin the loop.
  static constexpr double kMinimumRepeatInterval = 0.0001;

  static std::shared_ptr<Timer> scheduled(RunLoop& loop, double interval, bool repeats,
                                          Block block);

  // Holds `owner` weakly: once it is gone, the next firing runs nothing and invalidates the timer,
  // so a pending timer never keeps its owner alive nor touches it after it went away.
  template <typename T>
  static std::shared_ptr<Timer> scheduled(RunLoop& loop, double interval, bool repeats,
                                          std::weak_ptr<T> owner,
                                          std::type_identity_t<std::function<void(T&)>> block) {
    return scheduled(loop, interval, repeats,
                     [owner = std::move(owner), block = std::move(block)](Timer& timer) {
                       const std::shared_ptr<T> strong = owner.lock();
                       if (!strong) {
                         timer.invalidate();
                         return;
                       }
                       block(*strong);
                     });
  }

  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Takes the timer off its loop and lets go of its block. Safe from inside the block itself.
  void invalidate();
  bool isValid() const;
  // When it fires next (meaningless once invalid).
  Date fireDate() const;
  double interval() const { return interval_; }
  bool repeats() const { return repeats_; }

 private:
  Timer(RunLoop& loop, double interval, bool repeats, Block block);

  void scheduleFiring(std::uint64_t firing);
  void fire();

  RunLoop& loop_;
  const double interval_;
  const bool repeats_;
  // Firing n is due at start_ + n * interval_, computed afresh each time so no error piles up.
  const double start_;

  mutable std::mutex mutex_;
  Block block_;
  bool valid_ = true;
  std::uint64_t firing_ = 1;
  RunLoop::Ticket ticket_;
};

}  // namespace platform
